// The back-end's answers: the envelope check, the controller and every value of every row
// through the result set, as the windows read them.

#include "models/Controller.h"
#include "models/DB.h"
#include "platform/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Each read gets its own Tentar, so a conversion that raises Exception does not keep the later
// ones from being tried. Anything other than Exception passes through and ends the run.
template <typename F> void Tentar(F&& ler) {
    try {
        ler();
    } catch (const Exception&) {
    }
}

void LerLinhas(TResultSet& rs) {
    (void)rs.GetValidDataModel("NFCe");
    for (rs.First(); !rs.Eof(); rs.Next()) {
        // These two names are asked of every row, whether it has them or not, so the lookup of an
        // absent field is exercised too.
        std::vector<std::string> nomes{"id", "sem-campo"};
        // RecNo counts from 1 and Data from 0: record 1 is Data[0].
        const int indice = rs.RecNo - 1;
        if (indice >= 0 && indice < rs.Count() && rs.Data[indice].is_object())
            for (const auto& [nome, valor] : rs.Data[indice].items())
                nomes.push_back(nome);
        for (const std::string& nome : nomes) {
            const TValue valor = rs.FieldByName(nome);
            Tentar([&] { (void)valor.AsString(); });
            Tentar([&] { (void)valor.AsInteger(); });
            Tentar([&] { (void)valor.AsFloat(); });
            Tentar([&] { (void)valor.AsDate(); });
            Tentar([&] { (void)valor.AsTime(); });
            Tentar([&] { (void)valor.AsDateTime(); });
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string texto(reinterpret_cast<const char*>(data), size);
    TDB db("http://127.0.0.1:1", "usuario", "senha", "realm");
    std::optional<nlohmann::json> envelope;
    try {
        envelope = db.ParseResponse(texto);
    } catch (const Exception&) {
        // A refused text is a normal outcome.
        return 0;
    }
    if (envelope) {
        Tentar([&] { (void)TDB::CreateController(*envelope, "model"); });
    }
    // The envelope may still be empty here; the result set is built and walked all the same.
    TResultSet rs(envelope);
    LerLinhas(rs);
    return 0;
}
