#pragma once

#include "platform/ui/tbutton_flat.h"

#include <QPointer>

#include <functional>

namespace hostfw {

class DataSource;

// The host's lookup button. A click (or F9 in the associated control) runs onBeforePesq, then
// lists the data source's rows over its visible fields through HostUi::pickOne under the
// title, or shows the empty-list message when there are no rows. A pick makes the picked row
// current and runs onAfterPesq; cancelling leaves the cursor where it was. Everything runs
// guarded: an exception in onBeforePesq ends the lookup.
class TBtnPesquisa : public TButtonFlat {
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget* parent = nullptr);
    ~TBtnPesquisa() override;

    void setDataSource(hostfw::DataSource* source) { m_source = source; }
    hostfw::DataSource* dataSource() const { return m_source; }
    void setTitle(const QString& title) { m_title = title; }
    QString title() const { return m_title; }
    void setEmptyError(const QString& text) { m_emptyError = text; }
    QString emptyError() const { return m_emptyError; }
    // F9 pressed in this control (or in its focus proxy) opens the lookup.
    void setAssociate(QWidget* control);
    QWidget* associate() const { return m_associate; }

    std::function<void()> onBeforePesq;
    std::function<void()> onAfterPesq;

    // The lookup itself, unguarded: what a click runs inside runGuarded. Returns whether a
    // row was picked.
    bool pesquisar();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* control, bool on);
    hostfw::DataSource* m_source = nullptr;
    QString m_title;
    QString m_emptyError;
    QPointer<QWidget> m_associate;
};

} // namespace hostfw
