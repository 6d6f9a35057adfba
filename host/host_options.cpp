/*
 * Turns the command line into a HostOptions and supplies the texts for help and version. The
 * parser goes left to right and stops at the first argument it cannot take, leaving a message in
 * error and returning no options. --help and --version only set flags, so acting on them is up to
 * the caller.
 */
#include "host/host_options.h"

#include "platform/core/version.h"

namespace hostfw {

// args must come without the program name, which would be refused as an unknown option. error must
// not be null; it is written only on failure.
std::optional<HostOptions> parseHostOptions(const QStringList& args, QString* error)
{
    HostOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& into) {
            // A next word starting with "--" counts as a missing value: "--data-dir --demo" fails
            // on --data-dir. A single dash passes, so "--settings -h" takes "-h" as the file.
            if (i + 1 >= args.size() || args[i + 1].startsWith("--")) {
                *error = a + ": falta o valor";
                return false;
            }
            // Advances the loop's own index, so the value is not read again as an option. An
            // option given twice keeps its last value.
            into = args[++i];
            return true;
        };
        if (a == "--demo") {
            o.demo = true;
        } else if (a == "--open-calendar") {
            o.openCalendar = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--report-pdf") {
            if (!value(o.reportPdf))
                return std::nullopt;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir))
                return std::nullopt;
        } else if (a == "--settings") {
            if (!value(o.settingsFile))
                return std::nullopt;
        } else {
            *error = "opção desconhecida: " + a;
            return std::nullopt;
        }
    }
    return o;
}

QString hostUsage()
{
    return QStringLiteral(
        "uso: erphost [--demo] [--data-dir DIR] [--settings FILE] [--open-calendar]\n"
        "             [--report-pdf FILE]\n"
        "       erphost --help | --version\n"
        "\n"
        "Opções:\n"
        "  --demo             banco de demonstração e servidor de aplicação embutido\n"
        "  --data-dir DIR     pasta de todos os arquivos do programa: demonstração,\n"
        "                     relatórios salvos, posição das janelas e, sem --settings, a\n"
        "                     configuração (padrão: a pasta de dados do usuário)\n"
        "  --settings FILE    arquivo de configuração, lido só (padrão:\n"
        "                     ~/.config/erphost/erphost.ini sobre o da máquina,\n"
        "                     /etc/xdg/erphost/erphost.ini)\n"
        "  --open-calendar    abre o Calendário de Compras ao iniciar\n"
        "  --report-pdf FILE  grava em FILE (PDF) a lista de entregas de todas as filiais\n"
        "                     do ano corrente e sai (com --open-calendar, depois de abrir o\n"
        "                     calendário): confere uma instalação sem ninguém à tela\n"
        "  --help             mostra esta ajuda e sai\n"
        "  --version          mostra a versão e sai\n");
}

QString hostVersionText()
{
    return QString::fromStdString(versionLine("erphost"));
}

} // namespace hostfw
