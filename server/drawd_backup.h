#pragma once

#include "store/open_service_store.h"

#include <csignal>
#include <functional>
#include <string>

namespace zorlith {

// A running service alone can read its SQLite file (it holds it exclusively, and its newest
// draws may still be in the -wal), so `zorlith-drawd --backup FILE` asks it for the copy: it
// writes the target into "<db>-backup-request", a file only its owner may write, and sends
// kBackupSignal to the process holding the database's lock. The service makes the copy with
// SQLite's online backup and answers in "<db>-backup-reply"; the command waits for that answer.
// With no service holding the database the command opens the store and copies it itself.
inline constexpr int kBackupSignal = SIGUSR2;

// The command's side: the exit code (0 once the copy is complete) and one line to print, on
// standard output for a copy, on standard error for a refusal.
int RunBackup(const StoreLocation& location, const std::string& target, std::string& message);

// The service's side, when kBackupSignal arrives: reads the request beside `db`, copies `store`
// and answers; each outcome is logged.
void ServeBackupRequest(const std::string& db, DrawStore& store,
                        const std::function<void(const std::string&)>& log);

} // namespace zorlith
