/*
 * Builds the 44-digit access key of a fiscal document from its parts and computes the check digit
 * that closes it. The state code that starts the key can be looked up from the state's
 * abbreviation, in either letter case.
 */
#include "AccessKey.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

int StateCode(const std::string& uf) {
    static const std::array<std::pair<std::string_view, int>, 27> codes{{
        {"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16}, {"TO", 17},
        {"MA", 21}, {"PI", 22}, {"CE", 23}, {"RN", 24}, {"PB", 25}, {"PE", 26}, {"AL", 27},
        {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32}, {"RJ", 33}, {"SP", 35}, {"PR", 41},
        {"SC", 42}, {"RS", 43}, {"MS", 50}, {"MT", 51}, {"GO", 52}, {"DF", 53},
    }};
    std::string upper = uf;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const auto& [abbreviation, code] : codes)
        if (abbreviation == upper)
            return code;
    return 0;
}

// Expects digits only. For "12" the sum is 2*2 + 1*3 = 7, the remainder 7 and the digit 11 - 7 =
// 4. Remainders 0 and 1 give 0, since 11 and 10 do not fit one digit.
int AccessKeyCheckDigit(const std::string& digits43) {
    int sum = 0;
    int weight = 2;
    for (auto it = digits43.rbegin(); it != digits43.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int remainder = sum % 11;
    return remainder < 2 ? 0 : 11 - remainder;
}

std::string BuildAccessKey(int stateCode, int year, int month, const std::string& cnpj, int model,
                           int series, int number, int code) {
    std::string digits;
    for (const char c : cnpj)
        if (c >= '0' && c <= '9')
            digits += c;
    // Pads a short number with zeros on the left; a longer one is then cut to its first 14 digits.
    if (digits.size() < 14)
        digits.insert(0, 14 - digits.size(), '0');
    digits.resize(14);

    char key[64];
    // The remainders keep each number within its width: 2+2+2+14+2+3+9+1+8 = 43 digits, the length
    // the check digit is computed over.
    std::snprintf(key, sizeof key, "%02d%02d%02d%s%02d%03d%09d1%08d", stateCode % 100, year % 100,
                  month % 100, digits.c_str(), model % 100, series % 1000, number % 1000000000,
                  code % 100000000);
    std::string text = key;
    return text + static_cast<char>('0' + AccessKeyCheckDigit(text));
}
