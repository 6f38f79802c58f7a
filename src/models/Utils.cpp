/*
 * Validates CPF and CNPJ numbers by recomputing both check digits from the leading digits and
 * comparing them with the two characters that follow. The two checks share one routine and differ
 * in their weight tables, whose length sets how many places are weighed. Punctuation is not
 * skipped, so a formatted number has to go through OnlyNumbers first.
 */
#include "Utils.h"

#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"

#include <array>
#include <span>

namespace {

// A weighted place must hold a digit; StrToInt raises the usual conversion error otherwise.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return StrToInt(std::string(1, c));
}

int WeightedSum(const std::string& text, std::span<const int> weights) {
    int sum = 0;
    for (std::size_t index = 0; index < weights.size(); ++index) {
        sum += weights[index] * DigitValue(text[index]);
    }
    return sum;
}

// 11 - (sum mod 11), with 10 and 11 becoming 0.
int CheckDigit(int sum) {
    // Remainders 0 and 1 give 11 and 10, which do not fit in one digit.
    const int digit = 11 - sum % 11;
    return digit >= 10 ? 0 : digit;
}

// `second` weighs the same places as `first`; the first check digit adds with weight 2.
bool HasCheckDigits(const std::string& text, std::span<const int> first,
                    std::span<const int> second) {
    const std::size_t places = first.size();
    // Must come before the sums, which index the text without a bounds check.
    if (text.size() < places + 2) {
        return false;
    }
    // For 111444777 the first sum is 162, remainder 8, digit 3; the second is 198 + 2 * 3 = 204,
    // remainder 6, digit 5, so the number must end in "35".
    const int firstDigit = CheckDigit(WeightedSum(text, first));
    const int secondDigit = CheckDigit(WeightedSum(text, second) + 2 * firstDigit);
    return text[places] == '0' + firstDigit && text[places + 1] == '0' + secondDigit;
}

constexpr std::array<int, 9> CPFFirstWeights = {10, 9, 8, 7, 6, 5, 4, 3, 2};
constexpr std::array<int, 9> CPFSecondWeights = {11, 10, 9, 8, 7, 6, 5, 4, 3};
constexpr std::array<int, 12> CNPJFirstWeights = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
constexpr std::array<int, 12> CNPJSecondWeights = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3};

} // namespace

std::string OnlyNumbers(const std::string& text) {
    return OnlyDigits(text);
}

bool IsValidCPF(const std::string& text) {
    return HasCheckDigits(text, CPFFirstWeights, CPFSecondWeights);
}

bool IsValidCNPJ(const std::string& text) {
    return HasCheckDigits(text, CNPJFirstWeights, CNPJSecondWeights);
}
