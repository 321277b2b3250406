// The view selector above the report: a drop-down list of the view titles, headed by the titles
// chosen most recently, that activates the chosen view in the report view.
#pragma once

#include <QComboBox>
#include <QStringList>

namespace tkv {

class OvcDbReportView1;

class OvcViewComboBox1 : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kMaxRecent = 3;

    explicit OvcViewComboBox1(QWidget* parent = nullptr);

    // Follows the report view: lists its views, activates the chosen one and hands it the focus,
    // and shows the title of every view it activates.
    void setReportView(OvcDbReportView1* view);

    // The titles of the views, in view order (the main section of the list).
    void setViewTitles(const QStringList& titles);
    const QStringList& viewTitles() const { return titles_; }
    // The recently chosen titles, most recent first.
    const QStringList& recentTitles() const { return recent_; }

    // The entry shown, counted from the top of the list including the recent section. Setting it
    // only changes what is shown; it chooses and activates nothing.
    int position() const { return currentIndex(); }
    void setPosition(int index);

    // The active view changed elsewhere: show its title in the main section, recent list untouched.
    void showActiveTitle(const QString& title);

    void showPopup() override;
    void hidePopup() override;

signals:
    // The user chose a view by this title.
    void viewChosen(const QString& title);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);
    void rebuild(const QString& shownTitle);
    void onActivated(int index);
    void finishPopup();

    QStringList titles_;
    QStringList recent_;
    bool popupOpen_ = false;
    bool popupPending_ = false; // closed, but no entry picked yet
    OvcDbReportView1* view_ = nullptr;
};

} // namespace tkv
