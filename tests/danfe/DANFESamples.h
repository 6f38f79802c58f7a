/*
 * Reads files whole and picks values out of their XML text with regular expressions, without an
 * XML parser. A test loads a file with LerArquivo, takes values from it with Valores, Primeiro or
 * Chave, and puts them in printed form with EmQuatros or Brasil. The helpers share no state, and a
 * missing file, tag or key gives an empty result instead of an error.
 */
#pragma once

// What a sample file says, read straight from its text, to compare a printed DANFE with.

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

inline std::string LerArquivo(const std::string& nome) {
    std::ifstream in(nome, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string Amostra(const std::string& nome) {
    return std::string(NFE_SAMPLES_DIR) + "/" + nome;
}

// Every value of a tag, in order; CDATA unwrapped, entities of the QR text decoded.
inline std::vector<std::string> Valores(const std::string& xml, const std::string& tag) {
    std::vector<std::string> valores;
    // Accepts a namespace prefix but no attributes in the opening tag. The lazy group stops at the
    // nearest closing tag, so repeated tags give separate values.
    const std::regex padrao("<(?:\\w+:)?" + tag + ">([\\s\\S]*?)</(?:\\w+:)?" + tag + ">");
    for (std::sregex_iterator it(xml.begin(), xml.end(), padrao), fim; it != fim; ++it) {
        std::string v = (*it)[1].str();
        const size_t cdata = v.find("<![CDATA[");
        // The 9 is the length of the opening mark.
        if (cdata != std::string::npos)
            v = v.substr(cdata + 9, v.rfind("]]>") - cdata - 9);
        for (const auto& [de, para] :
             {std::pair<std::string, std::string>{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}})
            for (size_t p = v.find(de); p != std::string::npos; p = v.find(de, p + 1))
                v.replace(p, de.size(), para);
        valores.push_back(v);
    }
    return valores;
}

inline std::string Primeiro(const std::string& xml, const std::string& tag) {
    const auto v = Valores(xml, tag);
    return v.empty() ? std::string() : v.front();
}

// The access key of the first document: the digits of infNFe's Id.
inline std::string Chave(const std::string& xml) {
    std::smatch m;
    if (std::regex_search(xml, m, std::regex("Id=\"NFe(\\d{44})\"")))
        return m[1].str();
    return std::string();
}

inline std::string EmQuatros(const std::string& chave) {
    std::string r;
    // A 44-digit key gives eleven groups; a shorter last group is kept as it is.
    for (size_t i = 0; i < chave.size(); i += 4)
        r += (r.empty() ? "" : " ") + chave.substr(i, 4);
    return r;
}

// 1234.5 as "1.234,50".
inline std::string Brasil(const std::string& decimal) {
    const double valor = std::stod(decimal);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", valor);
    std::string s(buf);
    const size_t ponto = s.find('.');
    std::string inteiro = s.substr(0, ponto);
    std::string agrupado;
    for (size_t i = 0; i < inteiro.size(); ++i) {
        // A dot goes in wherever a multiple of three digits remains: 1234567 gets one before the 2
        // and one before the 5, as 1.234.567.
        if (i > 0 && (inteiro.size() - i) % 3 == 0)
            agrupado += '.';
        agrupado += inteiro[i];
    }
    return agrupado + "," + s.substr(ponto + 1);
}
