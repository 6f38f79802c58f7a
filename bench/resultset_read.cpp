// Reading the NFC-e list answer: parse an envelope of 10,000 rows and walk it as the list
// window does, one typed read per column.

#include "models/DB.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Ids start at 1 and numbers at 1001, so two rows carry ids 1 and 2 with numbers 1001 and 1002.
// Zero rows leave an empty data array.
std::string NFCeEnvelope(int rows) {
    std::string text = R"({"success":true,"code":200,"message":"","count":)" +
                       std::to_string(rows) + R"(,"offset":0,"limit":)" + std::to_string(rows) +
                       R"(,"datatype":"viewnfce","data":[)";
    for (int i = 1; i <= rows; ++i) {
        // The comma goes before each row but the first, so none trails at the end, where JSON
        // forbids it.
        if (i > 1)
            text += ',';
        text += R"({"id":)" + std::to_string(i) + R"(,"number":)" + std::to_string(1000 + i) +
                R"(,"key":"35190311222333000181650010000010011010000017","operation":"S",)"
                R"("date":"2019-03-01T10:20:30.000Z","value":123.45,"status":"AUTORIZADO",)"
                R"("cashier":"1","client":"Jo\u00e3o da Silva","socialCode":"12345678909",)"
                R"("saler":"Maria Souza","protocol":"135190000000001","cancelJustify":""})";
    }
    return text + "]}";
}

void ResultSetRead(benchmark::State& state) {
    const std::string body = NFCeEnvelope(10000);
    // The loop calls only ParseResponse on it, with the body built above.
    TDB db("http://127.0.0.1:1", "pdv", "pw", "corvid");
    TResultSet set;
    for (auto _ : state) {
        // Parsing and loading are inside the timed loop, together with the walk.
        set.LoadData(db.ParseResponse(body));
        double total = 0;
        size_t letters = 0;
        for (set.First(); !set.Eof(); set.Next()) {
            // Values go into total and string lengths into letters, so each read has a use and
            // cannot be dropped as dead code. Row 1 adds 1 + 1001 here.
            total += set.FieldByName("id").AsInteger() + set.FieldByName("number").AsInteger();
            letters += set.FieldByName("key").AsString().size();
            letters += set.FieldByName("operation").AsString().size();
            total += set.FieldByName("date").AsDate();
            total += set.FieldByName("value").AsFloat();
            letters += set.FieldByName("status").AsString().size();
            letters += set.FieldByName("cashier").AsString().size();
            letters += set.FieldByName("client").AsString().size();
            letters += set.FieldByName("socialCode").AsString().size();
            letters += set.FieldByName("saler").AsString().size();
            letters += set.FieldByName("protocol").AsString().size();
            letters += set.FieldByName("cancelJustify").AsString().size();
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(letters);
    }
    // The 10000 must equal the row count given to NFCeEnvelope, or the rows-per-second rate is
    // wrong.
    state.SetItemsProcessed(state.iterations() * 10000);
}

// The JSON parse alone, as the floor the walk is measured against.
void ParseOnly(benchmark::State& state) {
    // The same text as in ResultSetRead, so the difference between the two times is the cost
    // beyond the bare parse.
    const std::string body = NFCeEnvelope(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(body));
}

} // namespace

// Both use milliseconds, so their times can be subtracted directly.
BENCHMARK(ResultSetRead)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
