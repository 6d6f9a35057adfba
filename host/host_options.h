#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hostfw {

// The erphost command line.
struct HostOptions {
    bool demo = false;         // --demo: demo database and embedded server
    QString dataDir;           // --data-dir DIR: the folder of all the program's files
    QString settingsFile;      // --settings FILE: instead of the default ini file
    bool openCalendar = false; // --open-calendar: open the calendar screen once shown
    QString reportPdf;         // --report-pdf FILE: write the delivery list to FILE and quit
    bool help = false;         // --help
    bool version = false;      // --version
};

// Parses the arguments (without the program name); nullopt with the reason in error for an
// unknown option or a missing value.
std::optional<HostOptions> parseHostOptions(const QStringList& args, QString* error);

QString hostUsage();
// "erphost <version>", the first line of --version.
QString hostVersionText();

} // namespace hostfw
