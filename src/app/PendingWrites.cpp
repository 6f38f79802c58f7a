#include "app/PendingWrites.h"

#include "app/UPrincipal.h"
#include "models/Controller.h"
#include "models/DFeConfig.h"
#include "models/NFCe.h"
#include "models/PreSaleNFCe.h"
#include "models/Request.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using Json = nlohmann::json;

Json ToJson(const TPendingWrite& write) {
    return {{"method", write.Method},   {"route", write.Route},     {"model", write.Model},
            {"message", write.Message}, {"element", write.Element}, {"keys", write.Keys}};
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
    return write;
}

// The file is replaced whole: a new file made readable by its owner only, then moved over
// the old one, so a failure midway leaves the old list as it was.
void SaveWrites(const std::vector<TPendingWrite>& writes) {
    const std::filesystem::path file = PendingWritesFile();
    if (writes.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    Json list = Json::array();
    for (const TPendingWrite& write : writes)
        list.push_back(ToJson(write));
    const std::string text = list.dump(1);
    const std::filesystem::path temporary = file.string() + ".novo";
    std::filesystem::remove(temporary);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += written ? static_cast<size_t>(count) : 0;
    }
    written = fd >= 0 && ::fsync(fd) == 0 && written;
    if (fd >= 0)
        ::close(fd);
    std::error_code renamed;
    if (written)
        std::filesystem::rename(temporary, file, renamed);
    if (!written || renamed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw EInOutError("Não foi possível gravar o arquivo de registros pendentes " +
                          file.string() + ".");
    }
}

std::unique_ptr<TModel> ModelOf(const TPendingWrite& write) {
    std::unique_ptr<TModel> model;
    if (write.Model == "DFeConfig")
        model = std::make_unique<TDFeConfig>();
    else if (write.Model == "NFCe")
        model = std::make_unique<TNFCe>();
    else if (write.Model == "PreSaleNFCe")
        model = std::make_unique<TPreSaleNFCe>();
    if (model)
        ReadJson(*model, write.Element);
    return model;
}

enum class TSent { Taken, Refused, Unanswered };

TSent Send(const TPendingWrite& write) {
    TRequest request;
    request.Message = write.Message;
    std::unique_ptr<TModel> model = ModelOf(write);
    if (!model)
        return TSent::Refused;
    request.Data.push_back(std::move(model));
    const std::unique_ptr<TController> answer = write.Method == "POST"
                                                    ? DB->Post(write.Route, request, write.Keys)
                                                    : DB->Patch(write.Route, request, write.Keys);
    if (!answer)
        return TSent::Unanswered;
    return answer->Success && answer->Code < 300 ? TSent::Taken : TSent::Refused;
}

} // namespace

bool SendWrite(const TPendingWrite& Write) {
    return Send(Write) == TSent::Taken;
}

std::filesystem::path PendingWritesFile() {
    return ExecutableFolder() / "NFCePendentes.json";
}

std::vector<TPendingWrite> PendingWrites() {
    const std::filesystem::path file = PendingWritesFile();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    const Json list = Json::parse(text.str(), nullptr, false);
    if (!list.is_array())
        throw EInOutError("O arquivo de registros pendentes " + file.string() +
                          " não pôde ser lido; ele foi mantido como está.");
    std::vector<TPendingWrite> writes;
    for (const Json& item : list)
        if (item.is_object())
            writes.push_back(FromJson(item));
    return writes;
}

void KeepPendingWrites(const std::vector<TPendingWrite>& Writes) {
    std::vector<TPendingWrite> writes = PendingWrites();
    writes.insert(writes.end(), Writes.begin(), Writes.end());
    SaveWrites(writes);
}

std::vector<TPendingWrite> SendPendingWrites() {
    std::vector<TPendingWrite> left = PendingWrites();
    if (left.empty() || !DB)
        return left;
    for (size_t next = 0; next < left.size();) {
        const TSent sent = Send(left[next]);
        if (sent == TSent::Unanswered)
            break;
        if (sent == TSent::Taken) {
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(next));
            SaveWrites(left);
        } else {
            ++next;
        }
    }
    return left;
}
