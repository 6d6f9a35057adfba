#!/usr/bin/python3
# Reads the calendar screen as a screen reader does, over AT-SPI: finds the test program on the
# accessibility bus, walks the screen's tree, and checks that every control that can take the
# focus has a name, that a month reads as a table of its days, that the selected delivery day
# reads as expected, and that moving to the next day by keyboard is announced. The program
# presses the key when this script prints "PRESS Right". Exit 0 when all holds, 1 otherwise.
import argparse
import sys
import time

import pyatspi
from gi.repository import GLib

failures = []


def say(text):
    print(text, flush=True)


def fail(text):
    failures.append(text)
    say("FALHA: " + text)


def poll(deadline, what, probe):
    """Runs probe until it answers something, up to the deadline (seconds since the epoch)."""
    while True:
        try:
            found = probe()
        except Exception:  # the tree changes while it is read
            found = None
        if found is not None:
            return found
        if time.time() > deadline:
            fail("não apareceu a tempo: " + what)
            return None
        time.sleep(0.05)


def children(node):
    try:
        return [c for c in node if c is not None]
    except Exception:
        return []


def walk(node, path=()):
    """Yields (node, path) over the subtree, depth first."""
    yield node, path
    for child in children(node):
        yield from walk(child, path + (child.getRoleName(),))


def find(root, test):
    for node, _ in walk(root):
        if test(node):
            return node
    return None


def reading(node):
    return node.name + (", " + node.description if node.description else "")


def has(node, state):
    return node.getState().contains(state)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pid", type=int, required=True)
    ap.add_argument("--screen", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--selected", required=True)
    ap.add_argument("--next-day", required=True)
    ap.add_argument("--next-description", required=True)
    ap.add_argument("--seconds", type=float, default=40)
    a = ap.parse_args()
    deadline = time.time() + a.seconds

    def app_probe():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == a.pid:
                return app
        return None

    app = poll(deadline, "o programa no barramento de acessibilidade", app_probe)
    if app is None:
        return 1
    # The screen is a frame inside the main window's MDI area, not a top-level window.
    screen = poll(deadline, "a tela " + a.screen,
                  lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_FRAME
                               and n.name == a.screen
                               and n.parent.getRole() != pyatspi.ROLE_APPLICATION))
    if screen is None:
        return 1

    selected_name = a.selected.split(", dia de entrega")[0]
    cell = poll(deadline, "o dia selecionado com as suas marcas",
                lambda: find(screen, lambda n: n.getRole() == pyatspi.ROLE_TABLE_CELL
                             and n.name == selected_name
                             and "selecionado" in n.description))
    if cell is None:
        return 1

    # Every control the buyer can reach (shown and able to take the focus) has a name. The
    # hidden pages (the base form's grid) are counted apart: their empty data cells are nameless.
    focusable = hidden = 0
    for node, path in walk(screen):
        if not has(node, pyatspi.STATE_FOCUSABLE):
            continue
        if not has(node, pyatspi.STATE_SHOWING):
            hidden += 1
            continue
        focusable += 1
        if not node.name.strip():
            fail("controle sem nome: %s em %s" % (node.getRoleName(), "/".join(path)))
    say("controles à vista que recebem o foco: %d (e %d ocultos)" % (focusable, hidden))

    # The month is a table of its days, seven weekday columns.
    table = find(screen, lambda n: n.getRole() == pyatspi.ROLE_TABLE and n.name == a.table)
    if table is None:
        fail("mês não encontrado como tabela: " + a.table)
    else:
        t = table.queryTable()
        say("%s: %d linhas x %d colunas, %d dias" % (table.name, t.nRows, t.nColumns,
                                                       table.childCount))
        if t.nColumns != 7:
            fail("o mês deveria ter 7 colunas, tem %d" % t.nColumns)
        at = t.getAccessibleAt(t.getRowAtIndex(cell.getIndexInParent()),
                               t.getColumnAtIndex(cell.getIndexInParent()))
        if at is None or at.name != cell.name:
            fail("a célula da tabela na posição do dia não é o dia: %r"
                 % (at.name if at is not None else None))

    heard = reading(cell)
    say("dia selecionado: " + heard)
    if heard != a.selected + ", selecionado":
        fail("esperado %r" % (a.selected + ", selecionado"))
    if not has(cell, pyatspi.STATE_FOCUSED) or not has(cell, pyatspi.STATE_SELECTED):
        fail("o dia selecionado deveria estar focado e selecionado")

    # Moving to the next day by keyboard is announced as the focus on that day.
    announced = []

    def on_focus(event):
        if event.detail1 == 1 and event.source is not None:
            announced.append((event.source.name, event.source.description))
            if event.source.name == a.next_day:
                pyatspi.Registry.stop()

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.idle_add(lambda: say("PRESS Right") and False)
    GLib.timeout_add(int(max(1.0, deadline - time.time()) * 1000), give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    moved = [d for n, d in announced if n == a.next_day]
    if not moved:
        fail("a tecla para a direita não anunciou %r (anunciados: %r)" % (a.next_day, announced))
    else:
        say("anunciado: %s, %s" % (a.next_day, moved[-1]))
        if moved[-1] != a.next_description:
            fail("descrição anunciada %r, esperada %r" % (moved[-1], a.next_description))

    say("leitura de tela: " + ("falhou" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
