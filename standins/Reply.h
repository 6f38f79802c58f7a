#pragma once

#include <string>
#include <utility>
#include <vector>

// What a stand-in service answers to one request.
struct TStandinReply {
    int Status = 200;
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
};
