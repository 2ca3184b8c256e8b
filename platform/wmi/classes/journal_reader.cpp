/*
 * Reads the local system journal from its newest entry backwards and hands each entry to the
 * callback as a SystemLogEvent, stopping at the first entry older than the lower time bound. Each
 * event is built from journal fields fetched one by one through fieldOf, which strips the "NAME="
 * prefix. Missing facility values are filled in and the system-or-application origin is derived
 * from the transport, facility and unit. The result is false when journal reading is switched off,
 * the journal cannot be opened or it has no entries, so a caller can fall back to another log
 * source.
 */
#include <systemd/sd-journal.h>

#include <cstdlib>

#include "platform/wmi/classes/system_log.h"

namespace usorn {

namespace {

// Journal data comes back as "NAME=value"; this returns the text after the first '=', or none when
// the field is absent or cannot be read.
std::optional<std::string> fieldOf(sd_journal* journal, const char* name) {
    const void* data = nullptr;
    size_t length = 0;
    if (sd_journal_get_data(journal, name, &data, &length) < 0) return std::nullopt;
    std::string_view entry(static_cast<const char*>(data), length);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::string(entry.substr(eq + 1));
}

bool isSystemFacility(int facility) {
    // kern, daemon, auth, syslog, cron, authpriv
    return facility == 0 || facility == 3 || facility == 4 || facility == 5 || facility == 9 || facility == 10;
}

}  // namespace

bool readJournalEvents(const SystemSource& source, int64_t since, const std::function<void(SystemLogEvent&&)>& fn) {
    if (!source.readJournal) return false;
    sd_journal* journal = nullptr;
    if (sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM) < 0) return false;
    // Fields larger than 64 KiB may come back truncated, which caps the cost of very long
    // messages.
    sd_journal_set_data_threshold(journal, 64 * 1024);
    bool any = false;
    if (sd_journal_seek_tail(journal) >= 0) {
        // Stepping backwards from the tail gives newest-first order, so the break on an older
        // entry below ends the whole walk. any turns true as soon as one entry exists, even if it
        // is already older than since.
        while (sd_journal_previous(journal) > 0) {
            any = true;
            uint64_t usec = 0;
            if (sd_journal_get_realtime_usec(journal, &usec) < 0) continue;
            SystemLogEvent event;
            // The journal's microsecond timestamp is split into whole seconds and the remainder,
            // e.g. 5000123456 gives time 5000 and micros 123456.
            event.time = static_cast<int64_t>(usec / 1000000);
            event.micros = static_cast<int>(usec % 1000000);
            if (event.time < since) break;
            // An entry without PRIORITY is treated as 6.
            event.priority = std::atoi(fieldOf(journal, "PRIORITY").value_or("6").c_str());
            if (auto facility = fieldOf(journal, "SYSLOG_FACILITY")) event.facility = std::atoi(facility->c_str());
            // SYSLOG_IDENTIFIER wins over the process name in _COMM.
            event.source = fieldOf(journal, "SYSLOG_IDENTIFIER").value_or(fieldOf(journal, "_COMM").value_or(""));
            event.message = fieldOf(journal, "MESSAGE").value_or("");
            event.unit = fieldOf(journal, "_SYSTEMD_UNIT");
            event.pid = fieldOf(journal, "_PID");
            event.executable = fieldOf(journal, "_EXE");
            std::string transport = fieldOf(journal, "_TRANSPORT").value_or("");
            // A unit counts as a user's if the entry names a user unit or its system unit starts
            // with "user@" or "session-".
            bool userUnit = fieldOf(journal, "_SYSTEMD_USER_UNIT").has_value() ||
                            (event.unit && (event.unit->rfind("user@", 0) == 0 || event.unit->rfind("session-", 0) == 0));
            event.systemOrigin = transport == "kernel" || transport == "audit" || transport == "driver" ||
                                 (event.facility >= 0 && isSystemFacility(event.facility)) ||
                                 (event.unit && !userUnit);
            if (transport == "kernel" && event.source.empty()) event.source = "kernel";
            // Only a facility still negative here, i.e. without SYSLOG_FACILITY, is filled in:
            // kernel transport gives 0, other system entries 3, the rest 1.
            if (event.facility < 0) event.facility = transport == "kernel" ? 0 : event.systemOrigin ? 3 : 1;
            fn(std::move(event));
        }
    }
    sd_journal_close(journal);
    return any;
}

}  // namespace usorn
