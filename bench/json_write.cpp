// Writing the NFC-e issuing parameter of a large sale to JSON.

#include "models/ClassesDFe.h"

#include <benchmark/benchmark.h>

namespace {

// Builds a sale whose size is set by the item count alone; the payment value is fixed and is not
// the sum of the items.
TDFeParam SaleOf(int items) {
    TDFeParam param;
    param.Enterprise = "LJ01";
    param.Number = 123;
    param.NatureOperation = std::make_unique<TDFeNatureOperation>();
    param.NatureOperation->Name = "Venda de mercadoria";
    param.Issuer = std::make_unique<TDFeIssuer>();
    param.Issuer->Name = "Mercado São José";
    param.Issuer->CorporateCode = "11222333000181";
    for (int index = 0; index < items; ++index) {
        auto& product = param.Products.emplace_back();
        product.Id = index + 1;
        product.EAN = "7891234567895";
        product.Name = "Café torrado e moído 500g / pacote";
        product.NCM = "09012100";
        product.CFOP = "5102";
        product.Unity = "UN";
        // Quantities cycle from 1 to 5 while prices rise by 1: index 7 gives quantity 3 at 19.99.
        product.Ammount = 1 + index % 5;
        product.Price = 12.99 + index;
        product.CST = "102";
        product.ICMS = 18;
    }
    auto& payment = param.Payment.emplace_back();
    payment.Payment = fpCartaoCredito;
    payment.Value = 1234.56;
    payment.Int = tiPagIntegrado;
    payment.Band = bcMasterCard;
    return param;
}

void BM_WriteDFeParam(benchmark::State& state) {
    // Built once, outside the loop, so only ToJsonString and the handling of its result are timed.
    const TDFeParam param = SaleOf(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = param.ToJsonString();
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    // The sum of the text sizes over the iterations, from which the library derives a
    // bytes-per-second rate.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
// The argument reaches SaleOf as the item count, here 100.
BENCHMARK(BM_WriteDFeParam)->Arg(100);

} // namespace

BENCHMARK_MAIN();
