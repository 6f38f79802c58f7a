/*
 * Keeps a journal of the NFC-e attempts on disk, so that a sale whose answer was lost can be
 * settled later under the same number. JournalAttempt adds an entry, JournalAnswer marks it
 * Authorised or removes it, and JournalRecorded closes it once its back-end writes are in the
 * pending file. ResolvePendingAttempts takes up what was left between these steps, by sending the
 * kept request again or by recording an answer already held. Each change reads, alters and saves
 * the whole list under the journal's lock, while a second lock covers sending. The last functions
 * build the request and the back-end writes of a sale.
 */
#include "app/IssueJournal.h"

#include "app/OperatorMessages.h"
#include "app/UPDV.h"
#include "app/UPrincipal.h"
#include "danfe/ModuleDFe.h"
#include "models/DB.h"
#include "models/DFeConfig.h"
#include "models/Jobs.h"
#include "models/NFCe.h"
#include "models/PreSaleNFCe.h"
#include "models/Routes.h"
#include "models/Utils.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"

#include <nlohmann/json.hpp>

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using Json = nlohmann::json;

// These names are the file format and FromJson reads the same ones. Renaming one makes entries
// already on disk fall back to its default.
Json ToJson(const TIssueEntry& entry) {
    return {{"sale", entry.SaleKey},
            {"number", entry.Number},
            {"param", entry.Param},
            {"numberingRecordId", entry.Sale.NumberingRecordId},
            {"customerId", entry.Sale.CustomerId},
            {"sellerId", entry.Sale.SellerId},
            {"issuerId", entry.Sale.IssuerId},
            {"issuerCNPJ", entry.Sale.IssuerCNPJ},
            {"preSales", entry.Sale.PreSaleIds},
            {"date", entry.Sale.Date},
            {"state", entry.State},
            {"key", entry.Key},
            {"protocol", entry.Protocol},
            {"total", entry.Total}};
}

// A missing key takes its default. Without a state the entry counts as Sent, so it is checked with
// the service instead of being taken as settled.
TIssueEntry FromJson(const Json& item) {
    TIssueEntry entry;
    entry.SaleKey = item.value("sale", "");
    entry.Number = item.value("number", 0);
    entry.Param = item.value("param", "");
    entry.Sale.NumberingRecordId = item.value("numberingRecordId", 0);
    entry.Sale.CustomerId = item.value("customerId", 1);
    entry.Sale.SellerId = item.value("sellerId", 0);
    entry.Sale.IssuerId = item.value("issuerId", 0);
    entry.Sale.IssuerCNPJ = item.value("issuerCNPJ", "");
    if (item.contains("preSales") && item["preSales"].is_array())
        for (const Json& id : item["preSales"])
            if (id.is_string())
                entry.Sale.PreSaleIds.push_back(id.get<std::string>());
    entry.Sale.Date = item.value("date", 0.0);
    entry.State = item.value("state", JournalState::Sent);
    entry.Key = item.value("key", "");
    entry.Protocol = item.value("protocol", "");
    entry.Total = item.value("total", 0.0);
    return entry;
}

bool IsEntryList(const std::string& text) {
    // Parsing with exceptions off gives a discarded value for broken text, and that is not an
    // array.
    return Json::parse(text, nullptr, false).is_array();
}

std::vector<TIssueEntry> ReadEntries() {
    const std::filesystem::path file = IssueJournalFile();
    const std::optional<std::string> text = ReadKeptFile(file, IsEntryList);
    if (!text)
        return {};
    const Json list = Json::parse(*text, nullptr, false);
    // Raising here also stops ChangeEntries before it saves, so a journal that cannot be read is
    // never overwritten with a shorter one. A journal with no text at all is simply an empty list.
    if (!list.is_array())
        throw EInOutError("O diário de emissões " + file.string() +
                          " não pôde ser lido; ele foi mantido como está. Nenhuma NFC-e será "
                          "emitida até que ele seja conferido.");
    std::vector<TIssueEntry> entries;
    for (const Json& item : list)
        if (item.is_object())
            entries.push_back(FromJson(item));
    return entries;
}

void SaveEntries(const std::vector<TIssueEntry>& entries) {
    Json list = Json::array();
    for (const TIssueEntry& entry : entries)
        list.push_back(ToJson(entry));
    WriteKeptFile(IssueJournalFile(), entries.empty() ? std::string() : list.dump(1));
}

// Changes the journal under its lock.
template <class Change> void ChangeEntries(Change change) {
    // Held from the read to the save; otherwise an entry added by another process in between would
    // be lost when the whole list is written.
    const TKeptFileLock lock(IssueJournalFile());
    std::vector<TIssueEntry> entries = ReadEntries();
    change(entries);
    SaveEntries(entries);
}

bool IsAttempt(const TIssueEntry& entry, const std::string& sale, int number) {
    // One sale can have entries under several numbers, so the sale key alone does not name an
    // attempt.
    return entry.SaleKey == sale && entry.Number == number;
}

// States in which it is unknown whether the document exists. Authorised is not among them: its
// answer is known and only its recording is missing.
bool IsUnsettled(const TIssueEntry& entry) {
    return entry.State == JournalState::Sent || entry.State == JournalState::ToCheck;
}

bool IsIssued(const TIssueEntry& entry) {
    return entry.State == JournalState::Authorised || entry.State == JournalState::Recorded;
}

std::string HexOf(const unsigned char* bytes, size_t size) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        // Two digits and the terminator fill the buffer; byte 10 gives "0a", so 16 bytes always
        // give 32 characters.
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// Sends the text exactly as given, so a repeated attempt asks for the same number with the same
// content. Errors of the call pass to the caller.
std::unique_ptr<TDFeBasicResponse> SendIssueText(const std::string& param) {
    const TJobRequest job = CreateNFCeRequest(param);
    return ReadJobAnswer<TDFeBasicResponse>(CallJobService([&job] { return job.Execute(); }));
}

// The first run of 44 digits in the text: the access key a duplicate answer names.
std::string KeyNamedIn(const std::string& text) {
    // The outer groups demand a non-digit or an end of the text on both sides, so 44 digits inside
    // a longer run do not match. Group 2 is the key alone.
    static const std::regex key("(^|[^0-9])([0-9]{44})($|[^0-9])");
    std::smatch found;
    return std::regex_search(text, found, key) ? found[2].str() : std::string();
}

std::vector<std::string> TagValues(const std::string& xml, const std::string& tag) {
    std::vector<std::string> values;
    // Finds only tags without attributes and without child elements, in document order.
    // IsDocumentOfAttempt relies on that order to pair codes with quantities.
    const std::regex pattern("<" + tag + ">([^<]*)</" + tag + ">");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), pattern);
         it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1].str());
    return values;
}

std::string FirstTag(const std::string& xml, const std::string& tag) {
    const std::vector<std::string> values = TagValues(xml, tag);
    return values.empty() ? std::string() : values.front();
}

double NumberOf(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        // A missing or unreadable number becomes -1, which cannot equal a total of zero or more.
        return -1;
    }
}

// The document file is the attempt's document when it carries the attempt's number, issuer,
// items (code and quantity, in order) and total.
bool IsDocumentOfAttempt(const std::string& xml, const Json& param) {
    if (FirstTag(xml, "nNF") != std::to_string(param.value("number", 0)))
        return false;
    const Json issuer = param.value("issuer", Json::object());
    // The search stops at the end of the issuer's block, so a CNPJ further on, such as the
    // customer's, is not taken for the issuer's.
    const std::string issuerCNPJ = FirstTag(xml.substr(0, xml.find("</emit>")), "CNPJ");
    if (issuerCNPJ != OnlyNumbers(issuer.value("corporateCode", "")))
        return false;
    const std::vector<std::string> codes = TagValues(xml, "cProd");
    const std::vector<std::string> quantities = TagValues(xml, "qCom");
    const Json products = param.value("products", Json::array());
    if (codes.size() != products.size() || quantities.size() != products.size())
        return false;
    double total = 0;
    // Quantities are compared as numbers, so "2.0000" matches 2. Two items at 3.50 and one at 1.25
    // give 8.25: a vNF of 8.25 is accepted, while 8.26 is outside the tolerance of half a cent.
    for (size_t i = 0; i < products.size(); ++i) {
        const Json& product = products[i];
        const int amount = product.value("ammount", 0);
        if (codes[i] != std::to_string(product.value("id", 0)) ||
            std::fabs(NumberOf(quantities[i]) - amount) > 1e-6)
            return false;
        total += amount * product.value("price", 0.0);
    }
    return std::fabs(NumberOf(FirstTag(xml, "vNF")) - RoundTo2(total)) < 0.005;
}

// The issued document of the key, as the job service's file endpoint serves it; empty when
// it cannot be had.
std::string DocumentFile(const std::string& key, const std::string& cnpj) {
    const std::filesystem::path folder = ExecutableFolder() / "TempData";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path file = folder / ("conferencia-" + key + ".xml");
    std::string text;
    try {
        // Characters 3 to 6 of an access key are the year and month of issue: a key starting with
        // 352407 asks for "202407".
        if (DownloadXML(DFeBaseAddress(), key, file.string(), cnpj, "20" + key.substr(2, 4))) {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream read;
            read << in.rdbuf();
            text = read.str();
        }
    } catch (const std::exception&) {
    }
    // Removed whether or not the download worked. The error_code form keeps a failed removal from
    // raising.
    std::filesystem::remove(file, error);
    return text;
}

// The issuer's last number as the back-end holds it; -1 when it cannot be read.
int RecordedLastNumber(const std::string& cnpj) {
    TResultSet numbering(DB ? DB->Get(FormatRoute(Routes::DFeConfig, {cnpj})) : std::nullopt);
    if (!numbering.GetValidDataModel("dfeconfig"))
        return -1;
    // No row means that no number is recorded yet. Both 0 and -1 are below any number from 1 up,
    // so in either case RecordEntry keeps its numbering write.
    if (numbering.Count() == 0)
        return 0;
    numbering.First();
    try {
        return numbering.FieldByName("nfce").AsInteger();
    } catch (const std::exception&) {
        return -1;
    }
}

// Counts the entries handed to RecordEntry since the process started; it only grows.
int settledIssues = 0;

// Expects the entry to be Authorised in the journal already, since JournalRecorded changes no
// other state. lookUpFirst is set when the document was issued before this run, so its record may
// have been written already.
void RecordEntry(const TIssueEntry& entry, const TDFeBasicResponse& answer, bool lookUpFirst) {
    ++settledIssues;
    std::vector<TPendingWrite> writes = SaleRecordWrites(entry.Sale, entry.Number, answer, true);
    for (TPendingWrite& write : writes)
        write.LookUpFirst = lookUpFirst;
    // A document settled late must not take the numbering back below later sales.
    if (RecordedLastNumber(entry.Sale.IssuerCNPJ) >= entry.Number)
        std::erase_if(writes,
                      [](const TPendingWrite& write) { return write.Model == "DFeConfig"; });
    // The writes are stored before the entry is marked Recorded. A crash between the two leaves it
    // Authorised, and ResolvePendingAttempts records it again; in the other order the sale's
    // record would be lost.
    KeepPendingWrites(writes);
    JournalRecorded(entry.SaleKey, entry.Number);
}

// Rebuilds the answer from the fields JournalAnswer stored, so an authorised entry is recorded
// without asking the service again.
TDFeBasicResponse AnswerOf(const TIssueEntry& entry) {
    TDFeBasicResponse answer;
    answer.Stat = JobAnswer::Issued;
    answer.Key = entry.Key;
    answer.Protocol = entry.Protocol;
    answer.Total = entry.Total;
    return answer;
}

std::string MustBeChecked(const TIssueEntry& entry, const std::string& why) {
    return "A NFC-e Nº " + IntToStr(entry.Number) + " do emitente " + entry.Sale.IssuerCNPJ +
           " pode ter sido autorizada sem que a resposta do serviço DFe chegasse, e " + why +
           " O número fica guardado e será conferido de novo antes da próxima emissão e ao "
           "abrir a lista de NFC-e; confira-o no serviço DFe.";
}

} // namespace

std::string NewSaleKey() {
    unsigned char random[16] = {};
    size_t filled = 0;
    // getrandom may fill less than asked, so the loop continues from where it stopped. On an error
    // the rest stays zero, and the host name, process id and time in microseconds still tell keys
    // apart.
    while (filled < sizeof random) {
        const ssize_t count = getrandom(random + filled, sizeof random - filled, 0);
        if (count <= 0)
            break;
        filled += static_cast<size_t>(count);
    }
    char host[256] = {};
    // The last byte is left out so that a host name cut to fit still ends in a zero.
    gethostname(host, sizeof host - 1);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::string(host) + "-" + std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) +
           "-" + HexOf(random, sizeof random);
}

std::filesystem::path IssueJournalFile() {
    return ExecutableFolder() / "NFCeEmissoes.json";
}

std::vector<TIssueEntry> JournalEntries() {
    const TKeptFileLock lock(IssueJournalFile());
    return ReadEntries();
}

// A file of its own, not the journal's: the journal must stay readable and changeable while a send
// is in progress.
TIssueSendLock::TIssueSendLock() : lock_(ExecutableFolder() / "NFCeEmissoes.envio") {}

// An issued entry decides at once, even after an unsettled one. Otherwise the last unsettled entry
// is reported, without a key, and a sale with neither gives the default outcome.
TSaleOutcome SaleOutcomeOf(const std::string& SaleKey) {
    TSaleOutcome outcome;
    for (const TIssueEntry& entry : JournalEntries()) {
        if (entry.SaleKey != SaleKey)
            continue;
        if (IsIssued(entry))
            return {TSaleFate::Issued, entry.Number, entry.Key};
        if (IsUnsettled(entry))
            outcome = {TSaleFate::Unsettled, entry.Number, ""};
    }
    return outcome;
}

void ForgetSale(const std::string& SaleKey) {
    ChangeEntries([&](std::vector<TIssueEntry>& entries) {
        // Unsettled and Authorised entries stay even when the sale is forgotten, because
        // ResolvePendingAttempts still has to settle or record them.
        std::erase_if(entries, [&](const TIssueEntry& entry) {
            return entry.SaleKey == SaleKey && !IsUnsettled(entry) &&
                   entry.State != JournalState::Authorised;
        });
    });
}

void JournalAttempt(const TIssueEntry& Entry) {
    ChangeEntries([&](std::vector<TIssueEntry>& entries) {
        // An earlier entry for the same sale and number is replaced, so a repeated attempt never
        // appears twice.
        std::erase_if(entries, [&](const TIssueEntry& entry) {
            return IsAttempt(entry, Entry.SaleKey, Entry.Number);
        });
        entries.push_back(Entry);
    });
}

void JournalAnswer(const std::string& SaleKey, int Number, const TDFeBasicResponse& Answer) {
    // A taken number settles nothing: the document holding it may be this very attempt, issued
    // when its answer was lost. The entry stays until FindOutTakenNumber has looked.
    if (Answer.Stat == JobAnswer::NumberTaken)
        return;
    ChangeEntries([&](std::vector<TIssueEntry>& entries) {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (!IsAttempt(*it, SaleKey, Number))
                continue;
            // Authorised needs both the issued status and a protocol; with any other answer the
            // entry is removed.
            if (Answer.Stat == JobAnswer::Issued && !Answer.Protocol.empty()) {
                it->State = JournalState::Authorised;
                it->Key = Answer.Key;
                it->Protocol = Answer.Protocol;
                it->Total = Answer.Total;
            } else {
                entries.erase(it);
            }
            // Leaves at once, since the erase above has made the iterator invalid.
            return;
        }
    });
}

void JournalRecorded(const std::string& SaleKey, int Number) {
    ChangeEntries([&](std::vector<TIssueEntry>& entries) {
        for (TIssueEntry& entry : entries)
            if (IsAttempt(entry, SaleKey, Number) && entry.State == JournalState::Authorised)
                entry.State = JournalState::Recorded;
    });
}

void JournalDrop(const std::string& SaleKey, int Number) {
    ChangeEntries([&](std::vector<TIssueEntry>& entries) {
        std::erase_if(entries,
                      [&](const TIssueEntry& entry) { return IsAttempt(entry, SaleKey, Number); });
    });
}

// Compares the document holding the number with the attempt. When the answer names no key or the
// document cannot be fetched, the result keeps its default, which the caller treats as unproven.
TTakenNumber FindOutTakenNumber(const TIssueEntry& Entry, const TDFeBasicResponse& Answer) {
    TTakenNumber taken;
    const std::string key = KeyNamedIn(Answer.Motive);
    if (key.empty())
        return taken;
    const std::string xml = DocumentFile(key, OnlyNumbers(Entry.Sale.IssuerCNPJ));
    if (xml.empty())
        return taken;
    if (!IsDocumentOfAttempt(xml, Json::parse(Entry.Param, nullptr, false))) {
        taken.By = TTakenBy::AnotherDocument;
        return taken;
    }
    // The fields are read from the document itself and take the place of the answer that never
    // arrived.
    taken.By = TTakenBy::ThisAttempt;
    taken.Document.Stat = JobAnswer::Issued;
    taken.Document.Key = key;
    taken.Document.Protocol = FirstTag(xml, "nProt");
    taken.Document.Total = NumberOf(FirstTag(xml, "vNF"));
    return taken;
}

int SettledIssues() {
    return settledIssues;
}

std::vector<std::string> ResolvePendingAttempts() {
    const auto waiting = [](const std::vector<TIssueEntry>& entries) {
        for (const TIssueEntry& entry : entries)
            if (IsUnsettled(entry) || entry.State == JournalState::Authorised)
                return true;
        return false;
    };
    // A first look without the send lock: with nothing waiting, the caller is not held up by a
    // send in progress elsewhere.
    if (!waiting(JournalEntries()))
        return {};
    const TIssueSendLock sending;
    std::vector<std::string> messages;
    bool recorded = false;
    // Read again now that the lock is held, as another process may have settled entries meanwhile.
    // The loop walks this copy, so the journal can change underneath it.
    for (const TIssueEntry& entry : JournalEntries()) {
        if (entry.State == JournalState::Authorised) {
            // Its answer came; a crash kept its record from the pending file.
            RecordEntry(entry, AnswerOf(entry), true);
            recorded = true;
            continue;
        }
        if (!IsUnsettled(entry))
            continue;
        std::unique_ptr<TDFeBasicResponse> answer;
        try {
            // If the first send never arrived, this one may issue the document now; if it did, the
            // service can answer that the number is taken.
            answer = SendIssueText(entry.Param);
        } catch (const Exception& e) {
            // The entry keeps its state, so the next run tries it again, and the remaining entries
            // are still worked through.
            messages.push_back(
                MustBeChecked(entry, "não foi possível conferi-la agora: " + e.Message()));
            continue;
        }
        if (answer->Stat == JobAnswer::Issued && !answer->Protocol.empty()) {
            // The answer is journalled first: RecordEntry ends in JournalRecorded, which moves
            // only an Authorised entry.
            JournalAnswer(entry.SaleKey, entry.Number, *answer);
            RecordEntry(entry, *answer, false);
            recorded = true;
        } else if (answer->Stat == JobAnswer::NumberTaken) {
            const TTakenNumber taken = FindOutTakenNumber(entry, *answer);
            if (taken.By == TTakenBy::ThisAttempt) {
                JournalAnswer(entry.SaleKey, entry.Number, taken.Document);
                RecordEntry(entry, taken.Document, true);
                recorded = true;
            } else if (taken.By == TTakenBy::AnotherDocument) {
                // The number belongs to another document, so this attempt was not issued: its
                // entry goes and nothing is recorded for it.
                JournalDrop(entry.SaleKey, entry.Number);
            } else {
                // ToCheck still counts as unsettled, so the attempt is sent again on the next run
                // and SaleOutcomeOf goes on reporting it.
                ChangeEntries([&](std::vector<TIssueEntry>& entries) {
                    for (TIssueEntry& kept : entries)
                        if (IsAttempt(kept, entry.SaleKey, entry.Number))
                            kept.State = JournalState::ToCheck;
                });
                messages.push_back(MustBeChecked(
                    entry, "o serviço DFe responde que o número já está em uso sem que se possa "
                           "confirmar se é a NFC-e desta venda (" +
                               answer->Motive + ")."));
            }
        } else {
            // Refused now, so not issued then: the number is free.
            JournalDrop(entry.SaleKey, entry.Number);
        }
    }
    // Sent once after the loop for all entries together, with the send lock still held.
    if (recorded)
        SendPendingWrites();
    return messages;
}

// ---------------------------------------------------------------- recording

TSaleRecordContext CurrentSaleContext() {
    // Takes the values from the shared sale variables at this moment, so that an attempt settled
    // later is recorded with its own customer, seller and pre-sales, not those of the sale then
    // open.
    TSaleRecordContext sale;
    sale.NumberingRecordId = NumberingRecordId;
    sale.CustomerId = CustomerId;
    sale.SellerId = SellerId;
    sale.IssuerId = CurrentIssuer.ID;
    sale.IssuerCNPJ = CurrentIssuer.CorporateCode;
    sale.PreSaleIds = PreSaleIds;
    sale.Date = Now();
    return sale;
}

namespace {

template <class M>
TPendingWrite WriteOf(const char* method, std::string route, const char* model, const char* message,
                      const M& element, std::vector<std::string> keys) {
    TPendingWrite write;
    write.Method = method;
    write.Route = std::move(route);
    write.Model = model;
    write.Message = message;
    write.Element = element.ToJsonString();
    write.Keys = std::move(keys);
    return write;
}

} // namespace

TPendingWrite PreSaleWrite(int PreSaleId, int IssuedNumber, int Seller) {
    TPreSaleNFCe update;
    update.Id = 0;
    update.Date = Now();
    update.IdNFCe = IssuedNumber;
    update.User = UserName;
    update.Saler = IntToStr(Seller);
    // With seller 7 the list is "id" and "canceled"; with seller 0 it also names "saler", as there
    // is no seller to write.
    std::vector<std::string> removed = Seller != 0
                                           ? std::vector<std::string>{"id", "canceled"}
                                           : std::vector<std::string>{"id", "saler", "canceled"};
    return WriteOf("PATCH",
                   FormatRoute(Routes::Update, {Enterprise, std::string("PreSaleNFCe"), PreSaleId}),
                   "PreSaleNFCe", "Atualizando Tabela BR_Prevenda", update, std::move(removed));
}

// Builds the writes without sending them: the numbering first, then the sale record. Value, key
// and protocol come from the service's answer, the rest from the sale context.
std::vector<TPendingWrite> SaleRecordWrites(const TSaleRecordContext& Sale, int Number,
                                            const TDFeBasicResponse& Answer, bool Issued) {
    TDFeConfig numbering;
    numbering.Id = 0;
    numbering.CNPJ = Sale.IssuerCNPJ;
    numbering.NFCe = Number;

    TNFCe record;
    record.Id = 0;
    record.Number = Number;
    record.Date = Sale.Date;
    record.Cashier = Enterprise == "fenwick" ? 2 : 1;
    record.Client = Sale.CustomerId;
    record.Value = Answer.Total;
    record.Key = Answer.Key;
    record.Saler = Sale.SellerId;
    record.Status = 1;
    record.Operation = "S";
    record.Issuer = Sale.IssuerId;
    record.Protocol = Answer.Protocol;

    std::vector<TPendingWrite> writes{
        WriteOf("PATCH",
                FormatRoute(Routes::Update, {std::string("suporte"), std::string("DFeConfig"),
                                             Sale.NumberingRecordId}),
                "DFeConfig", "Gravando Numero de NFC-e", numbering, {"id", "nfe", "mdfe"}),
        WriteOf("POST", FormatRoute(Routes::PostNFCe, {Enterprise}), "NFCe", "Gravando NFC-e",
                record, {"id"})};
    // Pre-sales are tied to the number only when the document was issued: a sale with two of them
    // gives four writes when issued and two otherwise.
    if (Issued)
        for (const std::string& preSale : Sale.PreSaleIds)
            writes.push_back(PreSaleWrite(StrToInt(preSale), Number, Sale.SellerId));
    return writes;
}

// Only fills in the request; the caller executes it. Param goes in unchanged, which lets the text
// kept in the journal be sent again as it was.
TJobRequest CreateNFCeRequest(const std::string& Param) {
    TJobRequest job;
    job.Host = DFeHost;
    job.Port = DFePort;
    job.Module->Name = "nfce";
    job.Module->Proc = "CreateNFCe";
    job.Module->Param = Param;
    return job;
}
