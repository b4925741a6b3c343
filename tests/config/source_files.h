#pragma once

// The project's own files, which the tests compare the compiled-in context
// with.

#include <filesystem>
#include <string>

namespace tarvo::config::test_files {

std::filesystem::path source_path(std::string const& relative);

std::string read_source(std::string const& relative);

std::string sha256_source_form(std::string const& bytes);

}
