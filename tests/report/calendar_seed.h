#pragma once

#include "platform/db/connection.h"

#include <string>

namespace hostfw::test {

// A small calendar on a migrated database, known day by day:
//   0001 LOJA CENTRO / 01 SEMANAL: 28/12/2023 M, 15/01/2024 M, 05/02/2024 C,
//        29/02/2024 C moved off the holiday 28/02/2024, 04/03/2024 E, 01/04/2024 C
//   0002 LOJA NORTE / 01 SEMANAL: 12/02/2024 C;  0002 / 02 MENSAL: 20/02/2024 M
//   0003 LOJA SUL / 01 SEMANAL: 14/02/2024 C
// DTANTPROXENT is the day before the next delivery of the series, null for the last.
void seedCalendar(db::Connection& c);

// Branches 0001.. count, each with weekly deliveries (Mondays) of periodicity 01 for the
// twelve months of the year: the load of the benchmark.
void seedManyBranches(db::Connection& c, int count, int year);

} // namespace hostfw::test
