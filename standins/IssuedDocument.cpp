/*
 * Turns a job's parameter, access key and protocol number into the text of an NFC-e XML and a
 * one-page PDF. BuildIssuedDocument assembles the XML section by section as strings: Text, Number
 * and Digits read the JSON fields, and Tag escapes each value it wraps. Sums gathered while
 * walking the products and payments feed the totals and the change. The key must have its full 44
 * characters, because several fields are cut from it by position.
 */
#include "IssuedDocument.h"

#include "AccessKey.h"

#include <openssl/sha.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// The stand-in's token for the QR code of its homologation documents.
const char* const kIdToken = "1";
// Joined to the QR code parameters before hashing. It enters the hash only and is never written
// into the document itself.
const char* const kCSC = "CORVIDSTANDIN0000000000000000000";

// Reads a field as text whatever its JSON type: a number 15 and a string "15" both give 15. A
// missing or null field gives an empty string, which callers use as the sign to leave out a tag or
// take a default. A null object also reads as empty, since find on a non-object returns end().
std::string Text(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::string();
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Accepts JSON numbers only; a numeric string such as "12.5" counts as 0, as does a missing field.
double Number(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Strips the punctuation of formatted identifiers and phone numbers, so "12.345/0001" becomes
// "123450001".
std::string Digits(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

// Works one character at a time, so the "&" of an entity just written is not escaped again. Text
// that already holds "&amp;" comes out as "&amp;amp;", so values must be passed in raw.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Formats with a fixed number of places: 6.1 gives "6.10" by default and "6.1000" with four
// places.
std::string Decimal(double value, int places = 2) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", places, value);
    return buffer;
}

// Escapes the value but not the name, so names must be valid XML as given. Nested elements have to
// be concatenated around it, because markup passed as a value would be escaped.
std::string Tag(const std::string& name, const std::string& value) {
    return "<" + name + ">" + Escape(value) + "</" + name + ">";
}

// Layout codes of the payment forms and card brands, by the identifiers the plug-in sends.
std::string PaymentCode(const std::string& identifier) {
    static const std::map<std::string, std::string> codes = {
        {"fpDinheiro", "01"},
        {"fpCheque", "02"},
        {"fpCartaoCredito", "03"},
        {"fpCartaoDebito", "04"},
        {"fpCreditoLoja", "05"},
        {"fpValeAlimentacao", "10"},
        {"fpValeRefeicao", "11"},
        {"fpValePresente", "12"},
        {"fpValeCombustivel", "13"},
        {"fpDuplicataMercantil", "14"},
        {"fpBoletoBancario", "15"},
        {"fpDepositoBancario", "16"},
        {"fpPagamentoInstantaneo", "17"},
        {"fpTransferenciaBancaria", "18"},
        {"fpProgramaFidelidade", "19"},
        {"fpPagamentoInstantaneoEstatico", "20"},
        {"fpCreditoEmLoja", "21"},
        {"fpPagamentoEletronicoNaoInformado", "22"},
        {"fpSemPagamento", "90"},
        {"fpOutro", "99"}};
    // An identifier that is not in the table, the empty one included, gets 99, the same code as
    // fpOutro.
    const auto it = codes.find(identifier);
    return it == codes.end() ? "99" : it->second;
}

std::string BrandCode(const std::string& identifier) {
    static const std::map<std::string, std::string> codes = {
        {"bcVisa", "01"},      {"bcMasterCard", "02"}, {"bcAmericanExpress", "03"},
        {"bcSorocred", "04"},  {"bcDinersClub", "05"}, {"bcElo", "06"},
        {"bcHipercard", "07"}, {"bcAura", "08"},       {"bcCabal", "09"},
        {"bcOutros", "99"}};
    const auto it = codes.find(identifier);
    return it == codes.end() ? "99" : it->second;
}

// Gives 40 upper-case hex characters, two for each of the 20 digest bytes. The pair buffer has a
// third place for the terminator snprintf writes.
std::string Sha1Upper(const std::string& text) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string hex;
    char pair[3];
    for (const unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
    }
    return hex;
}

struct TStatePages {
    std::string QrCode;
    std::string Consultation;
};

// Homologation pages of the state's tax authority.
TStatePages PagesOf(const std::string& uf) {
    if (uf == "PR")
        return {"http://www.fazenda.pr.gov.br/nfce/qrcode",
                "http://www.fazenda.pr.gov.br/nfce/consulta"};
    if (uf == "SC")
        return {"https://hom.sat.sef.sc.gov.br/nfce/consulta",
                "https://hom.sat.sef.sc.gov.br/nfce/consulta"};
    // States other than PR and SC, as well as an empty state, get the São Paulo pages.
    return {"https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode",
            "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta"};
}

std::string PdfEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Parentheses delimit a PDF string and the backslash escapes within it, so each needs a
        // backslash before it.
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        // Bytes from 128 up are dropped, because the font object declares no encoding for UTF-8
        // text. The two bytes of "ã" both go, so "São" prints as "So".
        if (static_cast<unsigned char>(c) < 128)
            out += c;
    }
    return out;
}

// A one-page PDF with the document's main lines in a standard font.
std::string BuildPdf(const std::vector<std::string>& lines) {
    // Text starts at 20, 800 on a page 842 points high, and each T* moves down by the 12 points
    // set with TL. Lines are not wrapped or carried over to another page.
    std::string content = "BT /F1 9 Tf 20 800 Td 12 TL\n";
    for (const std::string& line : lines)
        content += "(" + PdfEscape(line) + ") Tj T*\n";
    content += "ET\n";
    // An object's number is its position in this list plus one, and references such as "3 0 R"
    // rely on that, so the order cannot change without renumbering them. Length covers the content
    // with its last newline but not the endstream keyword.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, as the cross-reference table needs
        // the byte where it starts. The first object follows the 9-byte header line, so its offset
        // is 9.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char entry[32];
        // Each entry must be exactly 20 bytes, which is why there is a space before the newline:
        // 10 digits, space, 5 digits, space, n, space, newline.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

TIssuedDocument BuildIssuedDocument(const Json& param, const std::string& key,
                                    const std::string& protocol, const std::string& issuedAt,
                                    double total) {
    // Absent sections become empty objects, so their fields read as empty text. An absent customer
    // becomes null instead and is tested for before use.
    const Json issuer = param.value("issuer", Json::object());
    const Json customer = param.value("customer", Json());
    const Json nature = param.value("natureOperation", Json::object());
    const std::string uf = Text(issuer, "state");
    // The offset is added as fixed text, so issuedAt has to come without one.
    const std::string dhEmi = issuedAt + "-03:00";

    // Positions in the key: 22 to 24 hold the series, 35 to 42 the numeric code and 43 the check
    // digit. Passing the series through stoi removes its leading zeros, so "001" is written as 1.
    std::string ide =
        "<ide>" + Tag("cUF", std::to_string(StateCode(uf))) + Tag("cNF", key.substr(35, 8)) +
        Tag("natOp", Text(nature, "name").empty() ? "VENDA" : Text(nature, "name")) +
        Tag("mod", "65") + Tag("serie", std::to_string(std::stoi(key.substr(22, 3)))) +
        Tag("nNF", std::to_string(static_cast<long long>(Number(param, "number")))) +
        Tag("dhEmi", dhEmi) + Tag("tpNF", "1") + Tag("idDest", "1") +
        Tag("cMunFG", Text(issuer, "codeCity")) + Tag("tpImp", "4") + Tag("tpEmis", "1") +
        Tag("cDV", key.substr(43, 1)) + Tag("tpAmb", "2") + Tag("finNFe", "1") +
        Tag("indFinal", "1") + Tag("indPres", "1") + Tag("procEmi", "0") +
        Tag("verProc", "corvid-standins") + "</ide>";

    std::string emit =
        "<emit>" + Tag("CNPJ", Digits(Text(issuer, "corporateCode"))) +
        Tag("xNome", Text(issuer, "name")) + Tag("xFant", Text(issuer, "trade")) + "<enderEmit>" +
        Tag("xLgr", Text(issuer, "street")) + Tag("nro", Text(issuer, "number")) +
        (Text(issuer, "complement").empty() ? "" : Tag("xCpl", Text(issuer, "complement"))) +
        Tag("xBairro", Text(issuer, "neighborhood")) + Tag("cMun", Text(issuer, "codeCity")) +
        Tag("xMun", Text(issuer, "city")) + Tag("UF", uf) + Tag("CEP", Text(issuer, "zipCode")) +
        Tag("cPais", "1058") + Tag("xPais", "BRASIL") + Tag("fone", Digits(Text(issuer, "phone"))) +
        "</enderEmit>" + Tag("IE", Text(issuer, "iE")) +
        Tag("CRT", Text(issuer, "cRT").empty() ? "1" : Text(issuer, "cRT")) + "</emit>";

    std::string dest;
    // The buyer's section is written only when the identifier contains digits; otherwise dest
    // stays empty and the XML has no such element.
    if (customer.is_object() && !Digits(Text(customer, "corporateCode")).empty()) {
        const std::string document = Digits(Text(customer, "corporateCode"));
        // Eleven digits make a CPF; any other length is written as a CNPJ.
        dest = "<dest>" + Tag(document.size() == 11 ? "CPF" : "CNPJ", document) +
               Tag("xNome", Text(customer, "name")) + Tag("indIEDest", "9") + "</dest>";
    }

    std::string items;
    double products = 0;
    int item = 0;
    if (param.contains("products") && param["products"].is_array())
        for (const Json& product : param["products"]) {
            const double quantity = Number(product, "ammount");
            const double price = Number(product, "price");
            // Each line is rounded to cents before it is added, so vProd equals the sum of the
            // printed lines. For example, 0.345 at 19.90 is 6.8655, which becomes 6.87.
            const double value = std::round(quantity * price * 100) / 100;
            products += value;
            const std::string unit = Text(product, "unity").empty() ? "UN" : Text(product, "unity");
            // The increment comes first, so items are numbered from 1.
            items += "<det nItem=\"" + std::to_string(++item) + "\"><prod>" +
                     Tag("cProd", Text(product, "id")) + Tag("cEAN", "SEM GTIN") +
                     Tag("xProd", Text(product, "name")) + Tag("NCM", Text(product, "nCM")) +
                     Tag("CFOP", Text(product, "cFOP")) + Tag("uCom", unit) +
                     Tag("qCom", Decimal(quantity, 4)) + Tag("vUnCom", Decimal(price, 10)) +
                     Tag("vProd", Decimal(value)) + Tag("cEANTrib", "SEM GTIN") +
                     Tag("uTrib", unit) + Tag("qTrib", Decimal(quantity, 4)) +
                     Tag("vUnTrib", Decimal(price, 10)) + Tag("indTot", "1") +
                     "</prod><imposto><ICMS><ICMSSN102>" + Tag("orig", "0") + Tag("CSOSN", "102") +
                     "</ICMSSN102></ICMS></imposto></det>";
        }

    std::string payments;
    double paid = 0;
    if (param.contains("payment") && param["payment"].is_array())
        for (const Json& payment : param["payment"]) {
            const std::string code = PaymentCode(Text(payment, "payment"));
            paid += Number(payment, "value");
            payments +=
                "<detPag>" + Tag("tPag", code) + Tag("vPag", Decimal(Number(payment, "value")));
            // Only credit and debit cards carry a card group. Within it, the CNPJ and the
            // authorization code are left out when empty, while the brand is always written.
            if (code == "03" || code == "04")
                payments +=
                    "<card>" +
                    Tag("tpIntegra", Text(payment, "int") == "tiPagIntegrado" ? "1" : "2") +
                    (Digits(Text(payment, "cNPJ")).empty()
                         ? ""
                         : Tag("CNPJ", Digits(Text(payment, "cNPJ")))) +
                    Tag("tBand", BrandCode(Text(payment, "band"))) +
                    (Text(payment, "aut").empty() ? "" : Tag("cAut", Text(payment, "aut"))) +
                    "</card>";
            payments += "</detPag>";
        }
    // Rounding removes the binary residue of the subtraction: 50.00 paid on 43.90 gives 6.10.
    // Payments below the total give 0, and then no vTroco is written.
    const double change = std::max(0.0, std::round((paid - total) * 100) / 100);

    const std::string zero = Decimal(0);
    std::string totals = "<total><ICMSTot>";
    for (const char* name :
         {"vBC", "vICMS", "vICMSDeson", "vFCP", "vBCST", "vST", "vFCPST", "vFCPSTRet"})
        totals += Tag(name, zero);
    // The totals follow the sequence of the layout, so vProd sits between two runs of zero fields
    // rather than after them.
    totals += Tag("vProd", Decimal(products));
    for (const char* name :
         {"vFrete", "vSeg", "vDesc", "vII", "vIPI", "vIPIDevol", "vPIS", "vCOFINS", "vOutro"})
        totals += Tag(name, zero);
    totals += Tag("vNF", Decimal(total)) + "</ICMSTot></total>";

    const TStatePages pages = PagesOf(uf);
    // The hash covers the key, the two fixed fields and the token id, with kCSC appended directly
    // and no separator. The address then carries the same fields, another "|" and the hash, so a
    // change to p changes both together.
    const std::string p = key + "|2|2|" + kIdToken;
    const std::string qrCode = pages.QrCode + "?p=" + p + "|" + Sha1Upper(p + kCSC);

    TIssuedDocument document;
    document.Key = key;
    document.Protocol = protocol;
    // The order of the sections is part of the NF-e layout, so a new element must go in its own
    // place. The QR address sits in CDATA and is not passed through Tag.
    document.Xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                   "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                   "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" +
                   key + "\" versao=\"4.00\">" + ide + emit + dest + items + totals +
                   "<transp><modFrete>9</modFrete></transp><pag>" + payments +
                   (change > 0 ? Tag("vTroco", Decimal(change)) : std::string()) + "</pag>" +
                   (Text(param, "obs").empty()
                        ? std::string()
                        : "<infAdic>" + Tag("infCpl", Text(param, "obs")) + "</infAdic>") +
                   "</infNFe><infNFeSupl><qrCode><![CDATA[" + qrCode + "]]></qrCode>" +
                   Tag("urlChave", pages.Consultation) +
                   "</infNFeSupl></NFe>"
                   "<protNFe versao=\"4.00\"><infProt>" +
                   Tag("tpAmb", "2") + Tag("verAplic", "corvid-standins") + Tag("chNFe", key) +
                   Tag("dhRecbto", dhEmi) + Tag("nProt", protocol) + Tag("digVal", Sha1Upper(key)) +
                   Tag("cStat", "100") + Tag("xMotivo", "Autorizado o uso da NF-e") +
                   "</infProt></protNFe></nfeProc>";
    // These lines repeat values already in the XML, with the number and total formatted the same
    // way so that both files agree.
    document.Pdf = BuildPdf(
        {"DANFE NFC-e", Text(issuer, "name"),
         "NFC-e " + std::to_string(static_cast<long long>(Number(param, "number"))),
         "Chave de acesso: " + key, "Protocolo: " + protocol, "Valor total: " + Decimal(total)});
    return document;
}
