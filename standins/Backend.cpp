/*
 * Answers the requests of a small REST database held in memory as JSON: databases by name, each
 * with tables that are arrays of records. A request first has its digest checked, then its path is
 * split into group, database, table and arguments, and the method and group choose between
 * reading, inserting and updating. Replies share one envelope, failures included. Database, table
 * and member names are compared without regard to case. One lock is held from routing until the
 * reply is built, and the methods below it rely on that.
 */
#include "Backend.h"

#include "DigestCheck.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>
#include <map>

namespace {

using Json = nlohmann::ordered_json;

// The cast matters: tolower is undefined for negative values, which bytes of accented letters can
// be where char is signed.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool SameText(const std::string& a, const std::string& b) {
    return Lower(a) == Lower(b);
}

// Keeps empty parts: "a//b" gives "a", "", "b", and an empty text gives one empty part. The number
// of parts is therefore the number of separators plus one.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Returns the first member whose name matches in any letter case, or null. The pointer leads into
// the row itself and holds only while the row is not changed.
const Json* FindMember(const Json& row, const std::string& name) {
    if (!row.is_object())
        return nullptr;
    for (auto it = row.begin(); it != row.end(); ++it)
        if (SameText(it.key(), name))
            return &it.value();
    return nullptr;
}

// Numbers become their JSON text, so an id stored as 7 or as "7" both compare equal to the "7" of
// a path.
std::string TextOf(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return std::string();
    return value.dump();
}

// A missing member, a null and an empty string all come back as empty text.
std::string MemberText(const Json& row, const std::string& name) {
    const Json* value = FindMember(row, name);
    return value ? TextOf(*value) : std::string();
}

std::string NowText() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &parts);
    return text;
}

TStandinReply JsonReply(int status, const Json& body) {
    TStandinReply reply;
    reply.Status = status;
    reply.Body = body.dump();
    reply.Headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return reply;
}

// The HTTP status is repeated as the envelope's code, with an empty data list, so clients read
// failures in the same shape as successes.
TStandinReply Failure(int status, const std::string& message) {
    return JsonReply(status, Envelope(false, status, message, "", Json::array()));
}

// Columns the plug-in's writes are folded onto, so a member written "cPFCNPJ" lands in the
// column the reads call "cpfcnpj".
const std::map<std::string, std::vector<std::string>>& KnownColumns() {
    static const std::map<std::string, std::vector<std::string>> columns{
        {"nfce",
         {"id", "number", "date", "cashier", "client", "value", "key", "saler", "status",
          "operation", "issuer", "protocol", "cancelKey", "cancelProtocol", "cancelJustify"}},
        {"customernfce",
         {"id", "cpfcnpj", "ie", "name", "phone", "email", "street", "number", "complement",
          "neighborhood", "zipCode", "city", "cityCode", "state"}},
        {"dfeconfig", {"id", "cnpj", "nfe", "nfce", "mdfe"}},
        {"presalenfce", {"id", "date", "idNFCe", "user", "saler", "canceled"}},
    };
    return columns;
}

// Tables whose PATCH of an unknown record creates it (the numbering record of an issuer that
// had none, the pre-sale marks).
bool UpsertTable(const std::string& table) {
    return table == "dfeconfig" || table == "presalenfce";
}

} // namespace

Json Envelope(bool success, int code, const std::string& message, const std::string& dataType,
              Json rows) {
    Json envelope;
    envelope["success"] = success;
    envelope["code"] = code;
    envelope["message"] = message;
    envelope["timeStamp"] = NowText();
    // The rows are counted here and for the limit before they are moved into the envelope;
    // afterwards the count would be lost.
    envelope["count"] = rows.size();
    envelope["offset"] = 0;
    envelope["limit"] = rows.size();
    envelope["datatype"] = dataType;
    envelope["data"] = std::move(rows);
    return envelope;
}

TBackend::TBackend(Json databases, std::string user, std::string password, std::string realm)
    : FDatabases(std::move(databases)), FUser(std::move(user)), FPassword(std::move(password)),
      FRealm(std::move(realm)) {
    // Table() walks this value by member name, so anything but an object is replaced with an empty
    // one.
    if (!FDatabases.is_object())
        FDatabases = Json::object();
}

// Checks the digest before the route, so a request that fails both gets 401, not 404.
TStandinReply TBackend::Handle(const std::string& method, const std::string& target,
                               const std::string& authorization, const std::string& body) {
    const std::string path = target.substr(0, target.find('?'));
    const std::string prefix = std::string(BasePath) + "/";
    // Only the base path and one slash are removed, and the rest must itself begin with a slash: a
    // target of the base path followed by "//system/1000/db/nfce" leaves "/system/1000/db/nfce".
    // The digest is checked against this text before any percent decoding.
    const std::string routeAsSent =
        path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
    if (!VerifyDigest(authorization, method, FUser, FPassword, FRealm, routeAsSent)) {
        TStandinReply reply = Failure(401, "Unauthorized");
        reply.Headers.emplace_back("WWW-Authenticate",
                                   "Digest realm=\"" + FRealm + "\", qop=\"auth\", nonce=\"\"");
        return reply;
    }

    if (routeAsSent.empty() || routeAsSent[0] != '/' || path.compare(0, prefix.size(), prefix) != 0)
        return Failure(404, "Rota não encontrada");
    // Splits before decoding, so an encoded slash stays inside its segment: "12%2F31" arrives as
    // the single value "12/31".
    std::vector<std::string> route = Split(routeAsSent.substr(1), '/');
    for (std::string& segment : route)
        segment = PercentDecode(segment);
    // With at least four segments, the group, database and table at positions 1 to 3 can be read
    // below without further checks.
    if (route.size() < 4 || route[0] != "system")
        return Failure(404, "Rota não encontrada");

    // Reads need the lock too, since Table() adds what it does not find. The methods called from
    // here do not lock, and must not: the mutex is not recursive.
    std::lock_guard<std::mutex> guard(FLock);
    const std::string& group = route[1];
    if (method == "GET")
        return Read(route);
    if (method == "POST" && group == "1007" && route.size() == 4)
        return Insert(route[2], route[3], body);
    if (method == "PATCH" && group == "1008" && route.size() == 5)
        return Update(route[2], route[3], route[4], body);
    return Failure(404, "Rota não encontrada");
}

// Finds a table in any letter case and creates a missing database or table, named in lower case,
// so a read of an unknown table gives an empty list. The reference leads into FDatabases, and a
// later call that adds a member can move the values and leave it dangling.
Json& TBackend::Table(const std::string& database, const std::string& table) {
    Json* db = nullptr;
    for (auto it = FDatabases.begin(); it != FDatabases.end(); ++it)
        if (SameText(it.key(), database))
            db = &it.value();
    if (!db) {
        FDatabases[Lower(database)] = Json::object();
        db = &FDatabases[Lower(database)];
    }
    for (auto it = db->begin(); it != db->end(); ++it)
        if (SameText(it.key(), table))
            return it.value();
    (*db)[Lower(table)] = Json::array();
    return (*db)[Lower(table)];
}

// The NFC-e list as the list window reads it, made from the recorded documents with the names
// of their customers and sellers.
Json TBackend::ViewNFCe(const std::string& database) {
    // Copies, not references: the Table() calls that follow may add a table and move the ones
    // already found.
    const Json customers = Table(database, "customernfce");
    const Json salers = Table(database, "salers");
    Json rows = Json::array();
    for (const Json& record : Table(database, "nfce")) {
        const std::string clientId = MemberText(record, "client");
        const std::string salerId = MemberText(record, "saler");
        // The id stands in for the name when no customer matches; the seller below is handled the
        // same way.
        std::string clientName = clientId;
        std::string socialCode;
        for (const Json& customer : customers)
            if (MemberText(customer, "id") == clientId) {
                clientName = MemberText(customer, "name");
                socialCode = MemberText(customer, "cpfcnpj");
            }
        std::string salerName = salerId;
        for (const Json& saler : salers)
            if (MemberText(saler, "id") == salerId)
                salerName = MemberText(saler, "name");
        const std::string status = MemberText(record, "status");

        Json row;
        // The id, number and value keep their JSON type, with 0 when missing, while the other
        // columns are turned into text.
        row["id"] = FindMember(record, "id") ? *FindMember(record, "id") : Json(0);
        row["number"] = FindMember(record, "number") ? *FindMember(record, "number") : Json(0);
        row["key"] = MemberText(record, "key");
        row["operation"] = MemberText(record, "operation");
        row["date"] = MemberText(record, "date");
        row["value"] = FindMember(record, "value") ? *FindMember(record, "value") : Json(0.0);
        // The comparison is on text, so a status stored as 1 or as "1" gives the same label. Codes
        // other than 1 and 2 are shown as they are.
        row["status"] = status == "1" ? "AUTORIZADO" : status == "2" ? "CANCELADO" : status;
        row["cashier"] = MemberText(record, "cashier");
        row["client"] = clientName;
        row["socialCode"] = socialCode;
        row["saler"] = salerName;
        row["protocol"] = MemberText(record, "protocol");
        row["cancelJustify"] = MemberText(record, "cancelJustify");
        rows.push_back(std::move(row));
    }
    return rows;
}

// Copies the table, picks a row test from the group and the number of arguments, and returns the
// rows that pass. A known group with the wrong number of arguments gets 404; a search that finds
// nothing gets 200 with an empty list.
TStandinReply TBackend::Read(const std::vector<std::string>& route) {
    const std::string& group = route[1];
    const std::string& database = route[2];
    const std::string table = Lower(route[3]);
    const std::vector<std::string> args(route.begin() + 4, route.end());
    const Json rows = table == "viewnfce" ? ViewNFCe(database) : Table(database, table);

    // Which rows a group selects: 1000 all, 1001 by id, 1003 field/value,
    // 1004 field/equals/value, 1005 field/between/first/last (dates compared by their day).
    std::function<bool(const Json&)> keep;
    if (group == "1000" && args.empty())
        keep = [](const Json&) { return true; };
    else if (group == "1001" && args.size() == 1)
        keep = [&](const Json& row) { return MemberText(row, "id") == args[0]; };
    else if (group == "1003" && args.size() == 2)
        keep = [&](const Json& row) { return SameText(MemberText(row, args[0]), args[1]); };
    else if (group == "1004" && args.size() == 3 && SameText(args[1], "equals"))
        keep = [&](const Json& row) { return SameText(MemberText(row, args[0]), args[2]); };
    else if (group == "1005" && args.size() == 4 && SameText(args[1], "between"))
        keep = [&](const Json& row) {
            // Compares as text, both ends included. With 2024-03-05 as first and last, a row
            // holding "2024-03-05 10:00:00" is kept, because its first ten characters equal both.
            const std::string day = MemberText(row, args[0]).substr(0, 10);
            return day >= args[2] && day <= args[3];
        };
    else
        return Failure(404, "Rota não encontrada");

    Json selected = Json::array();
    for (const Json& row : rows)
        if (keep(row))
            selected.push_back(row);
    return JsonReply(200, Envelope(true, 200, "", table, std::move(selected)));
}

// Renames each member to the spelling its table uses: "ZIPCODE" sent for customernfce becomes
// "zipCode". Names that match no column stay as sent. Two members that differ only in case and
// match a column fold into one, and the later value wins.
Json TBackend::Normalized(const std::string& table, const Json& element, const Json& rows) {
    std::vector<std::string> columns;
    const auto known = KnownColumns().find(Lower(table));
    if (known != KnownColumns().end())
        columns = known->second;
    // The first stored row adds its own names after the known ones. The search below takes the
    // last match, so where the two differ the stored spelling wins.
    if (!rows.empty() && rows.front().is_object())
        for (auto it = rows.front().begin(); it != rows.front().end(); ++it)
            columns.push_back(it.key());
    Json record = Json::object();
    for (auto it = element.begin(); it != element.end(); ++it) {
        std::string name = it.key();
        for (const std::string& column : columns)
            if (SameText(column, name))
                name = column;
        record[name] = it.value();
    }
    return record;
}

// One more than the highest integer id: rows 3 and 7 give 8, an empty table gives 1. Ids stored as
// text are not counted.
int TBackend::NextId(const Json& rows) const {
    int next = 1;
    for (const Json& row : rows) {
        const Json* id = FindMember(row, "id");
        if (id && id->is_number_integer())
            next = std::max(next, id->get<int>() + 1);
    }
    return next;
}

namespace {

// Takes the "data" array out of a request body. All elements are checked before elements is set,
// so one that is not an object refuses the whole request and nothing is written.
bool ReadElements(const std::string& body, Json& elements) {
    // With exceptions turned off, malformed text gives a discarded value, tested below, instead of
    // a throw.
    const Json request = Json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("data") ||
        !request["data"].is_array())
        return false;
    for (const Json& element : request["data"])
        if (!element.is_object())
            return false;
    elements = request["data"];
    return true;
}

} // namespace

// Adds each element as a new record and returns the records as stored, so the caller learns the
// ids they were given. An id in the request is ignored.
TStandinReply TBackend::Insert(const std::string& database, const std::string& table,
                               const std::string& body) {
    Json elements;
    if (!ReadElements(body, elements))
        return Failure(400, "Corpo da requisição inválido");
    Json& rows = Table(database, table);
    Json written = Json::array();
    for (const Json& element : elements) {
        Json record = Json::object();
        // Computed inside the loop, after the previous record was added, so that records of one
        // request get successive ids: 8, then 9.
        record["id"] = NextId(rows);
        // Rows already added count here too: in a new table with no known columns, the first
        // element's spelling is applied to the later ones.
        const Json normalized = Normalized(table, element, rows);
        for (auto it = normalized.begin(); it != normalized.end(); ++it)
            if (it.key() != "id")
                record[it.key()] = it.value();
        rows.push_back(record);
        written.push_back(record);
    }
    return JsonReply(200, Envelope(true, 200, "Registro gravado", Lower(table), written));
}

// Merges one element into the record with the given id: members not sent keep their values, and
// the id stays unchanged. The reply carries the whole record after the merge.
TStandinReply TBackend::Update(const std::string& database, const std::string& table,
                               const std::string& idText, const std::string& body) {
    Json elements;
    if (!ReadElements(body, elements) || elements.size() != 1)
        return Failure(400, "Corpo da requisição inválido");
    Json& rows = Table(database, table);
    const Json changes = Normalized(table, elements[0], rows);

    Json* record = nullptr;
    for (Json& row : rows)
        if (MemberText(row, "id") == idText)
            record = &row;
    // If the id finds nothing, an issuer's record is looked for by its cnpj, so a second one is
    // not created for the same number. An empty cnpj matches no row.
    if (!record && Lower(table) == "dfeconfig") {
        const std::string cnpj = MemberText(changes, "cnpj");
        for (Json& row : rows)
            if (!cnpj.empty() && MemberText(row, "cnpj") == cnpj)
                record = &row;
    }
    if (!record) {
        if (!UpsertTable(Lower(table)))
            return Failure(404, "Registro não encontrado");
        Json created = Json::object();
        int id = 0;
        try {
            // Text that is no number, or too large for an int, throws and leaves id at 0. The new
            // record then gets the next free id, as it does for 0 or a negative number; "12" gives
            // 12.
            id = std::stoi(idText);
        } catch (const std::exception&) {
        }
        created["id"] = id > 0 ? id : NextId(rows);
        rows.push_back(created);
        // Taken only after the push, which may move the array's elements.
        record = &rows.back();
    }
    for (auto it = changes.begin(); it != changes.end(); ++it)
        if (it.key() != "id")
            (*record)[it.key()] = it.value();
    return JsonReply(
        200, Envelope(true, 200, "Registro alterado", Lower(table), Json::array({*record})));
}
