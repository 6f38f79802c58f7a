/*
 * Keeps back-end writes in a JSON file and sends them again, in order, until the back-end has them
 * or has refused them too often. KeepPendingWrites appends to the file; SendPendingWrites has
 * SendLocked walk it and save the list after each change, so the file still matches what is owed
 * if the program stops midway. Writes refused up to the limit move to a second file through
 * SetAside. The files are the state that calls and processes share, so reading, changing and
 * saving one must happen under a single lock.
 */
#include "app/PendingWrites.h"

#include "app/ErrorLog.h"
#include "app/KeptFile.h"
#include "app/UPrincipal.h"
#include "models/Controller.h"
#include "models/DFeConfig.h"
#include "models/NFCe.h"
#include "models/PreSaleNFCe.h"
#include "models/Request.h"
#include "models/Routes.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "ui/Dialogs.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace {

using Json = nlohmann::json;

Json ToJson(const TPendingWrite& write) {
    return {{"method", write.Method},           {"route", write.Route},      {"model", write.Model},
            {"message", write.Message},         {"element", write.Element},  {"keys", write.Keys},
            {"lookUpFirst", write.LookUpFirst}, {"refusals", write.Refusals}};
}

TPendingWrite FromJson(const Json& item) {
    TPendingWrite write;
    write.Method = item.value("method", "");
    write.Route = item.value("route", "");
    write.Model = item.value("model", "");
    write.Message = item.value("message", "");
    write.Element = item.value("element", "");
    if (item.contains("keys") && item["keys"].is_array())
        for (const Json& key : item["keys"])
            if (key.is_string())
                write.Keys.push_back(key.get<std::string>());
    write.LookUpFirst = item.value("lookUpFirst", false);
    write.Refusals = item.value("refusals", 0);
    return write;
}

// Parsing without exceptions gives a discarded value for broken text, and that is no array, so
// broken text and valid JSON of another kind both give false.
bool IsWriteList(const std::string& text) {
    return Json::parse(text, nullptr, false).is_array();
}

std::vector<TPendingWrite> ReadWrites(const std::filesystem::path& file) {
    const std::optional<std::string> text = ReadKeptFile(file, IsWriteList);
    if (!text)
        return {};
    const Json list = Json::parse(*text, nullptr, false);
    // Raising matters here: callers add to the list and save it back, so taking unreadable text
    // for an empty list would overwrite the entries still in the file.
    if (!list.is_array())
        throw EInOutError("O arquivo de registros pendentes " + file.string() +
                          " não pôde ser lido; ele foi mantido como está.");
    std::vector<TPendingWrite> writes;
    for (const Json& item : list)
        if (item.is_object())
            writes.push_back(FromJson(item));
    return writes;
}

void SaveWrites(const std::filesystem::path& file, const std::vector<TPendingWrite>& writes) {
    Json list = Json::array();
    for (const TPendingWrite& write : writes)
        list.push_back(ToJson(write));
    try {
        WriteKeptFile(file, writes.empty() ? std::string() : list.dump(1));
    } catch (const EInOutError&) {
        throw EInOutError("Não foi possível gravar o arquivo de registros pendentes " +
                          file.string() + ".");
    }
}

// Gives null for a model name not listed here. Send reports that as a refusal, so such an entry
// counts up to the limit instead of holding up the queue.
std::unique_ptr<TModel> ModelOf(const TPendingWrite& write) {
    std::unique_ptr<TModel> model;
    if (write.Model == "DFeConfig")
        model = std::make_unique<TDFeConfig>();
    else if (write.Model == "NFCe")
        model = std::make_unique<TNFCe>();
    else if (write.Model == "PreSaleNFCe")
        model = std::make_unique<TPreSaleNFCe>();
    else if (write.Model == "CancelNFCe")
        model = std::make_unique<TCancelNFCe>();
    if (model)
        ReadJson(*model, write.Element);
    return model;
}

// Unanswered is kept apart from Refused because SendLocked stops at the first and counts the
// second towards the limit.
enum class TSent { Taken, Refused, Unanswered };

struct TSendResult {
    TSent Sent;
    std::string Detail; // the back-end's answer to a refusal
};

TSendResult Send(const TPendingWrite& write) {
    TRequest request;
    request.Message = write.Message;
    std::unique_ptr<TModel> model = ModelOf(write);
    if (!model)
        return {TSent::Refused, "modelo desconhecido: " + write.Model};
    request.Data.push_back(std::move(model));
    const std::unique_ptr<TController> answer = write.Method == "POST"
                                                    ? DB->Post(write.Route, request, write.Keys)
                                                    : DB->Patch(write.Route, request, write.Keys);
    if (!answer)
        return {TSent::Unanswered, ""};
    // Both conditions must hold: Success with code 201 is Taken, while Success with 302, or 201
    // without Success, is Refused.
    if (answer->Success && answer->Code < 300)
        return {TSent::Taken, ""};
    return {TSent::Refused, DB->LastMessage()};
}

bool IsDocumentRecord(const TPendingWrite& write) {
    return write.Method == "POST" && write.Model == "NFCe";
}

enum class TFound { Listed, Missing, Unknown };

// Whether the day's NFC-e list (and the days beside it) holds the record's access key.
TFound FindRecord(const TPendingWrite& write) {
    TNFCe record;
    ReadJson(record, write.Element);
    if (record.Key.empty())
        return TFound::Missing;
    const TDateTime day = record.Date;
    // A record dated the 10th is looked for from the 9th to the 11th, so one listed under a
    // neighbouring day is still found.
    const std::string from = FormatDateTime("yyyy-mm-dd", IncDay(day, -1));
    const std::string to = FormatDateTime("yyyy-mm-dd", IncDay(day, 1));
    const nlohmann::json envelope =
        DB->Get(FormatRoute(Routes::NFCe, {Enterprise, from, to})).value_or(Json::object());
    TResultSet listed(envelope);
    // An unusable answer gives Unknown, not Missing, because Missing would make SendLocked post a
    // record that may already be there.
    if (!listed.GetValidDataModel("viewnfce"))
        return TFound::Unknown;
    for (const Json& row : listed.Data)
        if (row.is_object() && row.value("key", "") == record.Key)
            return TFound::Listed;
    return TFound::Missing;
}

void LogQuietly(const std::string& detail) {
    // The write is already in the refused file by now. An exception from the log would end
    // SendLocked before the write reached setAside, and the operator would not be told.
    try {
        SaveLogError(detail, "EBackendRefused", "registros pendentes", "");
    } catch (...) {
    }
}

// Moves the write to the file of refused writes and logs the back-end's answer.
void SetAside(const TPendingWrite& write, const std::string& detail) {
    const std::filesystem::path file = RefusedWritesFile();
    {
        // SendLocked still holds the pending file's lock here, so the order is pending first,
        // refused second; code that needs both must keep it. The block ends this lock before the
        // logging.
        const TKeptFileLock lock(file);
        std::vector<TPendingWrite> refused = ReadWrites(file);
        refused.push_back(write);
        SaveWrites(file, refused);
    }
    LogQuietly("O back-end recusou " + IntToStr(write.Refusals) + " vezes a gravação " +
               write.Method + " " + write.Route + " (" + write.Message + "): " + detail +
               " Dados: " + write.Element);
}

// The operator hears once of a write set aside, when it happens.
void TellSetAside(const TPendingWrite& write) {
    Dialogs().ShowError("O back-end recusou " + IntToStr(write.Refusals) + " vezes a gravação \"" +
                        write.Message + "\" (" + write.Route +
                        "). Ela não será mais enviada e foi guardada em " +
                        RefusedWritesFile().string() +
                        "; o detalhe está no log de erros. Informe o administrador do sistema "
                        "para que a gravação seja feita no back-end.");
}

} // namespace

bool SendWrite(const TPendingWrite& Write) {
    return Send(Write).Sent == TSent::Taken;
}

std::filesystem::path PendingWritesFile() {
    return ExecutableFolder() / "NFCePendentes.json";
}

std::filesystem::path RefusedWritesFile() {
    return ExecutableFolder() / "NFCeRecusados.json";
}

std::vector<TPendingWrite> PendingWrites() {
    const TKeptFileLock lock(PendingWritesFile());
    return ReadWrites(PendingWritesFile());
}

std::vector<TPendingWrite> RefusedWrites() {
    const TKeptFileLock lock(RefusedWritesFile());
    return ReadWrites(RefusedWritesFile());
}

void KeepPendingWrites(const std::vector<TPendingWrite>& Writes) {
    const std::filesystem::path file = PendingWritesFile();
    const TKeptFileLock lock(file);
    // Read inside the lock, so entries added by another process are kept; the new ones go to the
    // end, which keeps the oldest first.
    std::vector<TPendingWrite> writes = ReadWrites(file);
    writes.insert(writes.end(), Writes.begin(), Writes.end());
    SaveWrites(file, writes);
}

namespace {

// Holds the lock for the whole pass, requests included, so that two processes do not send the same
// entry. Writes that reached the limit go into setAside for the caller to report.
std::vector<TPendingWrite> SendLocked(std::vector<TPendingWrite>& setAside) {
    const std::filesystem::path file = PendingWritesFile();
    const TKeptFileLock lock(file);
    std::vector<TPendingWrite> left = ReadWrites(file);
    if (left.empty() || !DB)
        return left;
    // The index moves on only past a refused write, since an erase brings the following one to the
    // same place. If A is taken, B refused and C unanswered, next goes 0, 0, 1, and B and C
    // remain.
    for (size_t next = 0; next < left.size();) {
        TPendingWrite& write = left[next];
        if (IsDocumentRecord(write)) {
            const TFound found = write.LookUpFirst ? FindRecord(write) : TFound::Missing;
            if (found == TFound::Unknown)
                break;
            if (found == TFound::Listed) {
                left.erase(left.begin() + static_cast<std::ptrdiff_t>(next));
                SaveWrites(file, left);
                continue;
            }
            // From here on the record may reach the back-end without its answer reaching us.
            if (!write.LookUpFirst) {
                write.LookUpFirst = true;
                // Saved before the send: if the program ends while waiting for the answer, the
                // next run finds the mark and looks the record up before posting it again.
                SaveWrites(file, left);
            }
        }
        const TSendResult result = Send(write);
        // No refusal is counted here, so a back-end that is down does not push a write towards the
        // limit.
        if (result.Sent == TSent::Unanswered)
            break;
        if (result.Sent == TSent::Taken) {
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(next));
            SaveWrites(file, left);
            continue;
        }
        ++write.Refusals;
        // With the limit at 3, a write refused twice before reaches it now and leaves the queue;
        // one refused once before stays, with a count of 2.
        if (write.Refusals >= MaxPendingRefusals) {
            // write refers into left, so the copy must be taken before the erase.
            const TPendingWrite refused = write;
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(next));
            SaveWrites(file, left);
            SetAside(refused, result.Detail);
            setAside.push_back(refused);
            continue;
        }
        SaveWrites(file, left);
        ++next;
    }
    return left;
}

} // namespace

std::vector<TPendingWrite> SendPendingWrites() {
    std::vector<TPendingWrite> setAside;
    std::vector<TPendingWrite> left = SendLocked(setAside);
    // Told with the file free again, so other windows are not held while the operator reads.
    for (const TPendingWrite& write : setAside)
        TellSetAside(write);
    return left;
}
