/*
 * Answers job requests posted as JSON and keeps the documents it issues in memory for later
 * download. Handle routes each request: GETs go to DocumentFile or IssuedList, while POSTs are
 * unpacked into a module name, a procedure and a parameter, then answered from the script or by
 * the matching method. CreateNFCe fills the tables that the two GET routes read. FLock guards this
 * shared state: Handle holds it while a procedure runs, and the GET methods take it themselves.
 */
#include "JobService.h"

#include "AccessKey.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>

namespace {

using Json = nlohmann::ordered_json;

std::string Digits(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

// A nested object or number is returned as its JSON text, so a module's param may arrive either as
// a string holding JSON or as a plain object.
std::string Text(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::string();
    return it->is_string() ? it->get<std::string>() : it->dump();
}

double Number(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Every field is present in each answer, with empty text or 0 where a procedure has nothing to
// report.
Json Answer(int stat, const std::string& motive, const std::string& key = "",
            const std::string& protocol = "", double total = 0) {
    Json answer;
    answer["stat"] = stat;
    answer["motive"] = motive;
    answer["key"] = key;
    answer["protocol"] = protocol;
    answer["total"] = total;
    return answer;
}

TStandinReply JsonReply(int status, const std::string& body) {
    TStandinReply reply;
    reply.Status = status;
    reply.Body = body;
    reply.Headers.emplace_back("Content-Type", "application/json");
    return reply;
}

// The value of one parameter of a request target's query, percent-decoded.
std::string QueryValue(const std::string& target, const std::string& name) {
    const size_t query = target.find('?');
    if (query == std::string::npos)
        return std::string();
    // The query is split at "&" before decoding, so an escaped "%26" stays inside its value. With
    // "/?path=dfe&type=xml" and the name type, the second pair matches and gives "xml". The first
    // match wins, and an absent name gives an empty string.
    size_t at = query + 1;
    while (at <= target.size()) {
        size_t end = target.find('&', at);
        if (end == std::string::npos)
            end = target.size();
        const std::string pair = target.substr(at, end - at);
        const size_t equals = pair.find('=');
        // Without "=", substr returns the whole pair, so the second test is needed to pass over a
        // bare name.
        if (pair.substr(0, equals) == name && equals != std::string::npos) {
            std::string value;
            const std::string raw = pair.substr(equals + 1);
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '%' && i + 2 < raw.size()) {
                    value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += raw[i] == '+' ? ' ' : raw[i];
                }
            }
            return value;
        }
        at = end + 1;
    }
    return std::string();
}

// Joins issuer and number into one lookup key, such as "123/45". IssuedList splits it at the slash
// again, so the first part must not contain one.
std::string TakenKey(const std::string& cnpj, long long number) {
    return cnpj + "/" + std::to_string(number);
}

} // namespace

TJobService::TJobService(const Json& seed) {
    // Without a seed object the members keep their initial values.
    if (!seed.is_object())
        return;
    FConfig = seed.value("config", Json::object());
    FStatusMotive = seed.value("statusMotive", std::string("Serviço em Operação"));
    if (seed.contains("takenNumbers") && seed["takenNumbers"].is_array())
        for (const Json& entry : seed["takenNumbers"]) {
            // A bare integer marks the number as taken for every issuer, stored under "*". An
            // object marks it for one CNPJ, reduced to digits so that it matches what CreateNFCe
            // looks up.
            if (entry.is_number_integer())
                FTaken.insert(TakenKey("*", entry.get<long long>()));
            else if (entry.is_object())
                FTaken.insert(TakenKey(Digits(Text(entry, "cnpj")),
                                       static_cast<long long>(Number(entry, "number"))));
        }
    // Answers are queued by procedure name in the order listed, and each is used once.
    if (seed.contains("script") && seed["script"].is_object())
        for (auto it = seed["script"].begin(); it != seed["script"].end(); ++it)
            if (it.value().is_array())
                for (const Json& answer : it.value())
                    FScript[it.key()].push_back(answer);
}

TStandinReply TJobService::Handle(const std::string& method, const std::string& target,
                                  const std::string& body) {
    // Document files are fetched with GET on "/?path=dfe..."; the job requests are posted to
    // "/".
    if (method == "GET" && target.rfind("/?", 0) == 0)
        return DocumentFile(target);
    if (method == "GET" && target == "/issued")
        return IssuedList();
    if (method != "POST" || target != "/")
        return JsonReply(404, Answer(404, "Recurso não encontrado").dump());

    // With false as the last argument, parse returns a discarded value on bad JSON instead of
    // throwing, and the checks below turn that into a 400.
    const Json request = Json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("module") ||
        !request["module"].is_object())
        return JsonReply(400, Answer(400, "Requisição inválida").dump());
    const Json& module = request["module"];
    const std::string name = Text(module, "name");
    const std::string proc = Text(module, "proc");
    const std::string paramText = Text(module, "param");
    Json param = Json::object();
    if (!paramText.empty()) {
        param = Json::parse(paramText, nullptr, false);
        if (param.is_discarded() || !param.is_object())
            return JsonReply(400, Answer(400, "Parâmetro inválido").dump());
    }

    // Taken after the GET routes have returned, since those lock the same non-recursive mutex and
    // would deadlock under it. The procedures below rely on this guard and must not lock again.
    std::lock_guard<std::mutex> guard(FLock);
    auto scripted = FScript.find(proc);
    // A scripted answer comes before the normal one and is removed as it is read. Once the queue
    // is empty, the procedure behaves normally again.
    if (scripted != FScript.end() && !scripted->second.empty()) {
        Json forced = scripted->second.front();
        scripted->second.pop_front();
        // An answer with httpStatus is sent with its own body in place of the usual fields, which
        // allows replies that are not valid answers at all.
        if (forced.contains("httpStatus"))
            return JsonReply(forced.value("httpStatus", 500), Text(forced, "body"));
        // A forced answer for CreateNFCe still goes through issuing unless it says otherwise,
        // so its key and protocol are real ones.
        Json answer = name == "nfce" && proc == "CreateNFCe" && Number(forced, "stat") == 100
                          ? CreateNFCe(param)
                          : Answer(0, "");
        // Scripted fields are laid over the base answer, so they win where both have a value and
        // the rest, such as an issued key, remain.
        for (auto it = forced.begin(); it != forced.end(); ++it)
            answer[it.key()] = it.value();
        return JsonReply(200, answer.dump());
    }

    if (name == "nfce" && proc == "CreateNFCe")
        return JsonReply(200, CreateNFCe(param).dump());
    if (name == "nfce" && proc == "Cancel")
        return JsonReply(200, Cancel(param).dump());
    if (name == "nfce" && proc == "SendMail")
        return JsonReply(200, SendMail(param).dump());
    if (name == "nfce" && proc == "Status")
        return JsonReply(200, Status(param).dump());
    if (name == "tef" && proc == "Config")
        return JsonReply(200, FConfig.dump());
    return JsonReply(400, Answer(400, "Procedimento desconhecido: " + name + "/" + proc).dump());
}

Json TJobService::CreateNFCe(const Json& param) {
    const Json issuer = param.value("issuer", Json::object());
    const std::string cnpj = Digits(Text(issuer, "corporateCode"));
    const long long number = static_cast<long long>(Number(param, "number"));
    // Checks the number for all issuers first, then for this one. It runs before anything is
    // stored, so a rejected request uses no protocol number and leaves no document.
    if (FTaken.count(TakenKey("*", number)) || FTaken.count(TakenKey(cnpj, number))) {
        // As the tax authority does, the duplicate answer names the earlier document when
        // this service issued it.
        const auto earlier = FKeyOfNumber.find(TakenKey(cnpj, number));
        return Answer(204,
                      "Rejeição: Duplicidade de NF-e [nNF: " + std::to_string(number) + "]" +
                          (earlier == FKeyOfNumber.end() ? std::string()
                                                         : " [chNFe:" + earlier->second + "]"));
    }

    double total = 0;
    if (param.contains("products") && param["products"].is_array())
        for (const Json& product : param["products"])
            total += Number(product, "ammount") * Number(product, "price");
    // Rounded once, after summing, to whole cents.
    total = std::round(total * 100) / 100;

    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    const int state = StateCode(Text(issuer, "state"));
    // Derived from the number, so the same number gives the same code; number 1 gives 7919 +
    // 12345678 = 12353597. The modulo keeps it within eight digits.
    const int code = static_cast<int>((number * 7919 + 12345678) % 100000000);
    const std::string key = BuildAccessKey(state, parts.tm_year + 1900, parts.tm_mon + 1, cnpj, 65,
                                           1, static_cast<int>(number), code);
    char protocol[32];
    // Fifteen digits: 1, the state, the two-digit year and a ten-digit counter. State 41 in 2025
    // with the counter at 7 gives 141250000000007.
    std::snprintf(protocol, sizeof protocol, "1%02d%02d%010ld", state % 100, parts.tm_year % 100,
                  ++FProtocolCounter);

    // Recorded together under the same text: FTaken rejects a repeat, and FKeyOfNumber lets that
    // rejection name this document.
    FTaken.insert(TakenKey(cnpj, number));
    FKeyOfNumber[TakenKey(cnpj, number)] = key;
    char issuedAt[64];
    std::snprintf(issuedAt, sizeof issuedAt, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    FIssued[key] = BuildIssuedDocument(param, key, protocol, issuedAt, total);
    return Answer(100, "Autorizado o uso da NF-e", key, protocol, total);
}

Json TJobService::Cancel(const Json& param) {
    const std::string key = Text(param, "key");
    // The first four digits of a key are its state and year, so the protocol has the same form as
    // the one from CreateNFCe and draws on the same counter. A shorter key uses zeros. The tables
    // are left alone, so a cancelled number stays taken and its files can still be fetched.
    const std::string state = key.size() >= 4 ? key.substr(0, 4) : "0000";
    char protocol[32];
    std::snprintf(protocol, sizeof protocol, "1%s%010ld", state.c_str(), ++FProtocolCounter);
    return Answer(135, "Evento registrado e vinculado a NF-e", key, protocol);
}

Json TJobService::SendMail(const Json& param) {
    return Answer(0, "E-mail enviado para " + Text(param, "address"), Text(param, "key"));
}

Json TJobService::Status(const Json& param) {
    (void)param;
    return Answer(107, FStatusMotive);
}

TStandinReply TJobService::DocumentFile(const std::string& target) {
    const TStandinReply notFound = JsonReply(404, Answer(404, "Arquivo não encontrado").dump());
    const std::string type = QueryValue(target, "type");
    std::smatch parts;
    const std::string file = QueryValue(target, "file");
    // Captures the folder, CNPJ, year and month, key and extension. The match results point into
    // file, so that string has to outlive them.
    static const std::regex pattern("/(xml|pdf)/(\\d{14})/NFCe/(\\d{6})/(\\d{44})-nfe\\.(xml|pdf)");
    // The type parameter, the folder and the extension must all agree, so an XML path cannot be
    // asked for as a PDF.
    if (QueryValue(target, "path") != "dfe" || !std::regex_match(file, parts, pattern) ||
        parts[1] != type || parts[5] != type)
        return notFound;
    const std::string key = parts[4];
    // The CNPJ and the year and month must be those the key carries.
    if (parts[2] != key.substr(6, 14) || parts[3] != "20" + key.substr(2, 4))
        return notFound;
    // Locked only now, as the checks above use nothing but the request.
    std::lock_guard<std::mutex> guard(FLock);
    const auto issued = FIssued.find(key);
    if (issued == FIssued.end())
        return notFound;
    TStandinReply reply;
    reply.Status = 200;
    reply.Body = type == "xml" ? issued->second.Xml : issued->second.Pdf;
    reply.Headers.emplace_back("Content-Type",
                               type == "xml" ? "application/xml" : "application/pdf");
    return reply;
}

TStandinReply TJobService::IssuedList() {
    std::lock_guard<std::mutex> guard(FLock);
    Json list = Json::array();
    // Lists what this service issued; numbers seeded as taken have no key and do not appear.
    for (const auto& [taken, key] : FKeyOfNumber) {
        const size_t slash = taken.find('/');
        list.push_back({{"cnpj", taken.substr(0, slash)},
                        {"number", std::stoll(taken.substr(slash + 1))},
                        {"key", key}});
    }
    return JsonReply(200, list.dump());
}
