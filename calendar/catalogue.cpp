/*
 * Fills the screen's own message catalogue, from which the other methods take their texts by key.
 * It runs as the first build step of the constructor, so the texts are there before a handler or a
 * state change can ask for one. The history dialog keeps a separate catalogue and finds none of
 * its texts here.
 */
#include "calendar/tfrm_cale_comp.h"

// The keys are a contract with the callers: CalculaEntregas, for one, asks for "CalcEntregas", so
// a key renamed here has to be renamed there too.
void TfrmCaleComp::buildMessages()
{
    // Each entry is a key, a bar and the text. Literals with no comma between them join into one
    // entry, as in Cab_Alterado, so a comma lost between two entries would merge them. %1, %2 and
    // %3 are places for the caller's values. Orig_Transferido starts with a comma because it
    // continues another text.
    for (const char* entry : {
             "Fili_Empty|Filial deve ser informada.",
             "Excl|Confirma Exclusão?",
             "FILI_INV|Filial não cadastrada.",
             "CONT_RESC|Filial com contrato rescindido.",
             "PERI_EMPTY|Periodicidade deve ser informada.",
             "PERI_INV|Periodicidade não cadastrada.",
             "DT_FERIADO|Feriado nesta data.",
             "DiaEnt_N_Cad|Não há dia de entrega cadastrado para esta periodicidade.",
             "tpSemana|Semana",
             "tpMes|Mês",
             "tpRecorrente|Recorrente - Semanal",
             "ANO_DEVE|Ano deve ser informado.",
             "ANO_INV|Ano informado deve estar entre '0001' e '9999'.",
             "F_Cad|Não há filial cadastrada.",
             "P_N_CAD|Não há periodicidade cadastrada.",
             "FIL_N_CALECOMP|Filial não possui calendário de compras.",
             "GetCaleComp|Recebendo Calendário de Compras do Servidor...",
             "GetPesqCaleComp|Pesquisando Calendário de Compras no Servidor...",
             "SetCaleComp|Gravando Calendário de Compras no Servidor...",
             "CalcEntregas|Calculando Entregas no Servidor...",
             "Exp_N_ModuFili|Operação bloqueada. Opção disponível somente em modo matriz.",
             "DelCaleComp|Excluindo Entregas no Servidor...",
             "Cab_Alterado|O cabeçalho mudou desde que o calendário foi carregado. Saia do "
             "cabeçalho para carregar o calendário que ele mostra e repita a operação.",
             "Pend_Mantido|O dia continua pendente, sem gravar, e será enviado de novo na "
             "próxima gravação. Para descartá-lo, use Cancelar ou Verificar.",
             "Pend_Descartado|Dias incluídos e não gravados foram descartados:",
             "Fechar_Descartar|Há dias incluídos e não gravados (%1). Deseja descartá-los e "
             "fechar a tela?",
             "Orig_Manual|Incluído manualmente",
             "Orig_Calculado|Calculado",
             "Orig_Exportado|Exportado",
             "Orig_ExportadoFilial|Exportado da filial %1",
             "Orig_ExportadoFilialEm|Exportado da filial %1 em %2 por %3",
             "Orig_Transferido|, transferido do feriado de %1",
             "Orig_UltAlt|Última alteração em %1 por %2",
             "Pedido_Ate|Pedido até %1",
             "Pedido_Vencido|Pedido até %1 (vencido)",
             "Leg_Manual|Manual",
             "Leg_Transferido|Transferido",
             "Leg_TransferidoDica|Calculado ou exportado, transferido de um feriado",
             "Regra_P|Feriado: próximo dia útil",
             "Regra_A|Feriado: dia útil anterior",
             "Regra_D|Feriado: sem entrega",
             "Regra_C|Feriado: dia útil mais próximo",
             "Regra_SemFeriado|Entrega também em feriado",
         })
        msgPadrao.add(entry);
}
