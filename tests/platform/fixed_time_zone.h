#pragma once
// Runs a test in a fixed time zone with daylight saving (Central European
// rules, written as a POSIX TZ so no zone database is needed) and converts
// between instants and "YYYY-MM-DD HH:MM:SS +HHMM" texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class FixedTimeZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        if (old) saved_ = old;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // "2026-03-29 01:00:00 +0100": the offset picks the instant of a
    // repeated local time.
    static time_t at(const std::string& text) {
        int y, mo, d, h, mi, s, off;
        if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d %d", &y, &mo, &d, &h, &mi, &s, &off) != 7) {
            ADD_FAILURE() << "bad time text " << text;
            return 0;
        }
        struct tm t {};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        const int sign = off < 0 ? -1 : 1;
        const int offset = sign * ((sign * off) / 100 * 3600 + (sign * off) % 100 * 60);
        return timegm(&t) - offset;
    }

    static std::string text(const std::optional<time_t>& instant) {
        if (!instant) return "none";
        struct tm t {};
        localtime_r(&*instant, &t);
        char buffer[64];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %z", &t);
        return buffer;
    }

private:
    std::optional<std::string> saved_;
};
