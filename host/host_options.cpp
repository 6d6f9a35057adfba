#include "host/host_options.h"

namespace hostfw {

std::optional<HostOptions> parseHostOptions(const QStringList& args, QString* error)
{
    HostOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& into) {
            if (i + 1 >= args.size() || args[i + 1].startsWith("--")) {
                *error = a + ": falta o valor";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (a == "--demo") {
            o.demo = true;
        } else if (a == "--open-calendar") {
            o.openCalendar = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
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
        "  --demo           banco de demonstração e servidor de aplicação embutido\n"
        "  --data-dir DIR   pasta de todos os arquivos do programa: demonstração, relatórios\n"
        "                   salvos, posição das janelas e, sem --settings, a configuração\n"
        "                   (padrão: a pasta de dados do usuário)\n"
        "  --settings FILE  arquivo de configuração (padrão: ~/.config/erphost/erphost.ini)\n"
        "  --open-calendar  abre o Calendário de Compras ao iniciar\n");
}

} // namespace hostfw
