#pragma once

#include <mysql.h>

#include <memory>

// Owners for the client library's handles, so every path closes the
// connection and frees the result.
struct MySqlCloser {
    void operator()(MYSQL* handle) const { mysql_close(handle); }
};
struct MySqlResultFreer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};

using MySqlHandle = std::unique_ptr<MYSQL, MySqlCloser>;
using MySqlResult = std::unique_ptr<MYSQL_RES, MySqlResultFreer>;
