// A file in /tmp holding given bytes, removed with the object: rbsim's --config, --raw
// and --send-first files.
#pragma once

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace velmor::testing {

class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        char name[] = "/tmp/rbfinder-test-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        ::close(fd);
        path_ = name;
        std::ofstream out(path_, std::ios::binary);
        if (!(out << bytes)) {
            throw std::runtime_error("cannot write " + path_);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace velmor::testing
