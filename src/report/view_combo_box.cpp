// View selector with its recently chosen section.
#include "report/view_combo_box.h"

#include "report/report_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>

namespace tkv {

namespace {

// Draws the line under the last recent entry while the list is dropped down. The line is not an
// entry of its own, so the positions stay those of the titles.
class SeparatorDelegate : public QStyledItemDelegate {
public:
    SeparatorDelegate(const OvcViewComboBox1* combo, QObject* parent)
        : QStyledItemDelegate(parent), combo_(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        if (isLastRecent(index)) opt.rect.setBottom(opt.rect.bottom() - kGap);
        QStyledItemDelegate::paint(painter, opt, index);
        if (isLastRecent(index)) {
            painter->save();
            painter->setPen(option.palette.color(QPalette::Mid));
            const int y = option.rect.bottom() - kGap / 2;
            painter->drawLine(option.rect.left() + 2, y, option.rect.right() - 2, y);
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (isLastRecent(index)) size.rheight() += kGap;
        return size;
    }

private:
    static constexpr int kGap = 5;
    bool isLastRecent(const QModelIndex& index) const {
        return !combo_->recentTitles().isEmpty() &&
               index.row() == combo_->recentTitles().size() - 1;
    }
    const OvcViewComboBox1* combo_;
};

} // namespace

OvcViewComboBox1::OvcViewComboBox1(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("OvcViewComboBox1"));
    setEditable(false);
    setItemDelegate(new SeparatorDelegate(this, this));
    connect(this, &QComboBox::activated, this, &OvcViewComboBox1::onActivated);
}

void OvcViewComboBox1::setReportView(OvcDbReportView1* view) {
    if (view_) {
        disconnect(view_, nullptr, this, nullptr);
        disconnect(&view_->model(), nullptr, this, nullptr);
        disconnect(this, &OvcViewComboBox1::viewChosen, view_, nullptr);
    }
    view_ = view;
    if (!view_) return;
    ReportViewModel& model = view_->model();
    auto listViews = [this, &model] {
        QStringList titles;
        for (const ReportViewDef& v : model.views())
            if (!v.hidden) titles << v.title;
        setViewTitles(titles);
        showActiveTitle(model.activeView().title);
    };
    listViews();
    connect(&model, &ReportViewModel::viewsChanged, this, listViews);
    connect(view_, &OvcDbReportView1::activeViewChanged, this,
            [this, &model] { showActiveTitle(model.activeView().title); });
    connect(this, &OvcViewComboBox1::viewChosen, view_, [this](const QString& title) {
        try {
            view_->setActiveViewByTitle(title);
        } catch (const std::exception& e) {
            // A failed switch (the layout store could not write) keeps the old view.
            showActiveTitle(view_->model().activeView().title);
            view_->reportError(QString::fromUtf8(e.what()));
        }
        // After the list has closed, which hands the focus back to the selector.
        QTimer::singleShot(0, view_, [view = view_] { view->setFocus(Qt::OtherFocusReason); });
    });
}

void OvcViewComboBox1::setViewTitles(const QStringList& titles) {
    const QString shown = currentIndex() >= 0 ? currentText() : QString();
    titles_ = titles;
    recent_.removeIf([&](const QString& t) { return !titles_.contains(t); });
    rebuild(shown);
}

void OvcViewComboBox1::rebuild(const QString& shownTitle) {
    const QSignalBlocker block(this);
    clear();
    addItems(recent_);
    addItems(titles_);
    const int main = titles_.indexOf(shownTitle);
    setCurrentIndex(main >= 0 ? int(recent_.size()) + main : -1);
}

void OvcViewComboBox1::setPosition(int index) {
    const QSignalBlocker block(this);
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

void OvcViewComboBox1::showActiveTitle(const QString& title) {
    const int main = titles_.indexOf(title);
    const QSignalBlocker block(this);
    setCurrentIndex(main >= 0 ? int(recent_.size()) + main : -1);
}

void OvcViewComboBox1::choose(int index) {
    if (index < 0 || index >= count()) return;
    const QString title = itemText(index);
    recent_.removeAll(title);
    recent_.prepend(title);
    while (recent_.size() > kMaxRecent)
        recent_.removeLast();
    rebuild(title);
    emit viewChosen(title);
}

void OvcViewComboBox1::showPopup() {
    popupOpen_ = true;
    popupPending_ = false;
    QComboBox::showPopup();
}

void OvcViewComboBox1::hidePopup() {
    QComboBox::hidePopup();
    if (!popupOpen_) return;
    popupOpen_ = false;
    // A pick from the list arrives right after the list closes; closing it any other way (Escape,
    // a click outside) counts as picking the entry shown.
    popupPending_ = true;
    QTimer::singleShot(0, this, &OvcViewComboBox1::finishPopup);
}

void OvcViewComboBox1::finishPopup() {
    if (!popupPending_) return;
    popupPending_ = false;
    choose(currentIndex());
}

void OvcViewComboBox1::onActivated(int index) {
    // Only a pick from the list chooses; the arrow keys and the wheel just move the entry shown.
    if (!popupOpen_ && !popupPending_) return;
    popupOpen_ = false;
    popupPending_ = false;
    choose(index);
}

void OvcViewComboBox1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        choose(currentIndex());
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

} // namespace tkv
