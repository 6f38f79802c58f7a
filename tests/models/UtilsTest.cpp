/*
 * Checks the digit filter and the two check-digit validators for the Brazilian CPF and CNPJ
 * numbers. The validators work on bare digits, so formatted text has to go through OnlyNumbers
 * first. One case type, a text with its expected verdict, feeds both parameterised suites.
 */
#include "models/Utils.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(OnlyNumbers, KeepsTheDigitsInOrder) {
    EXPECT_EQ(OnlyNumbers("123.456.789-09"), "12345678909");
    EXPECT_EQ(OnlyNumbers("11.222.333/0001-81"), "11222333000181");
    EXPECT_EQ(OnlyNumbers(""), "");
    EXPECT_EQ(OnlyNumbers("abc-./ é"), "");
}

struct TCheckCase {
    const char* Text;
    bool Valid;
};

class CPFCheck : public testing::TestWithParam<TCheckCase> {};
TEST_P(CPFCheck, ChecksBothDigits) {
    EXPECT_EQ(IsValidCPF(GetParam().Text), GetParam().Valid) << GetParam().Text;
}
// Worked case: 123456789 with weights 10 down to 2 sums to 210, remainder 1 by 11, so the first
// digit is 0; with weights 11 down to 2 the sum is 255, remainder 2, so the second is 9. Repeated
// digits satisfy the same arithmetic and pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, CPFCheck,
    testing::Values(TCheckCase{"12345678909", true}, TCheckCase{"12345678908", false},
                    TCheckCase{"12345678919", false}, TCheckCase{"00000000000", true},
                    TCheckCase{"11111111111", true}, TCheckCase{"1234567890", false}, // 10 digits
                    TCheckCase{"123456789097", true}, // 12th ignored
                    TCheckCase{"123456789x9", false}, // check place
                    TCheckCase{"52998224725", true}, TCheckCase{"", false}));

class CNPJCheck : public testing::TestWithParam<TCheckCase> {};
TEST_P(CNPJCheck, ChecksBothDigits) {
    EXPECT_EQ(IsValidCNPJ(GetParam().Text), GetParam().Valid) << GetParam().Text;
}
INSTANTIATE_TEST_SUITE_P(Cases, CNPJCheck,
                         testing::Values(TCheckCase{"11222333000181", true},
                                         TCheckCase{"11222333000180", false},
                                         TCheckCase{"1122233300018", false}, // 13 digits
                                         TCheckCase{"112223330001811", true},
                                         TCheckCase{"00000000000000", true},
                                         TCheckCase{"11444777000161", true}));

// A dot among the weighted places raises an error, whereas a letter in a check place merely gives
// false.
TEST(CheckDigits, NonDigitAmongWeightedPlacesRaisesConversionError) {
    EXPECT_THROW(IsValidCPF("123.456.789-09"), EConvertError);
    EXPECT_THROW(IsValidCNPJ("11.222.333/0001-81"), EConvertError);
}

} // namespace
