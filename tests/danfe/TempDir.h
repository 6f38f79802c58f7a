#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// A fresh folder for one test, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> contador{0};
        path_ = std::filesystem::temp_directory_path() /
                ("nfe-test-" + std::to_string(::getpid()) + "-" + std::to_string(contador++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes the bytes to the named file in the folder; gives the file's path.
    std::string Escrever(const std::string& nome, const std::string& bytes) const {
        const std::filesystem::path arquivo = path_ / nome;
        std::ofstream(arquivo, std::ios::binary) << bytes;
        return arquivo.string();
    }
    std::string Ler(const std::string& nome) const {
        std::ifstream in(path_ / nome, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const std::filesystem::path& Path() const { return path_; }
    // The folder's path with a trailing separator.
    std::string Texto() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};
