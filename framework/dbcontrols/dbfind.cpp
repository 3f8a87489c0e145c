// TDBFind: the find keys, the dialog's search, and the guard that keeps the
// program painting but deaf to input while a search runs in steps.
#include "framework/dbcontrols/dbfind.h"

#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "framework/dialogs/finddialog.h"
#include "reportfailure.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <exception>

namespace nv {

namespace {

// While a search runs: the events of the queue are handled between its
// steps, so that the windows repaint, but the user's input is dropped (no
// other operation may start on the dataset meanwhile), except that Esc
// stops the search. The pointer shows that the program is busy.
class SearchGuard : public QObject {
public:
    SearchGuard() { qApp->installEventFilter(this); }
    ~SearchGuard() override {
        qApp->removeEventFilter(this);
        if (busy_) QApplication::restoreOverrideCursor();
    }

    // Between two steps: true to go on.
    bool Step() {
        if (!busy_) {
            busy_ = true;
            QApplication::setOverrideCursor(Qt::BusyCursor);
        }
        QApplication::processEvents();
        return !stopped_;
    }
    bool Stopped() const { return stopped_; }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) stopped_ = true;
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::Close: return true;
        default: return false;
        }
    }

private:
    bool busy_ = false;
    bool stopped_ = false;
};

}  // namespace

TDBFind::TDBFind(QWidget* window, std::function<TDataSource*()> source,
                 std::vector<std::string> nameFields)
    : QObject(window),
      window_(window),
      source_(std::move(source)),
      nameFields_(std::move(nameFields)) {
    auto key = [this, window](QKeySequence sequence, std::function<void()> action) {
        auto* shortcut = new QShortcut(sequence, window, nullptr, nullptr, Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { ShowDialog(); });
    key(QKeySequence(Qt::Key_F3), [this] { FindAgain(true); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindAgain(false); });
}

TDBFind::~TDBFind() = default;

TDataSet* TDBFind::Target() const {
    TDataSource* source = source_ ? source_() : nullptr;
    if (!source || source->State() == TDataSetState::dsInactive) return nullptr;
    TDataSet* dataSet = source->DataSet();
    return dataSet && dataSet->HasRecord() ? dataSet : nullptr;
}

void TDBFind::ShowDialog() {
    if (running_ || !Target()) return;
    last_ = TFindDialog::Run(window_, last_,
                             [this](const QString& text) { return Search(text, true); });
}

void TDBFind::FindAgain(bool forward) {
    if (running_ || last_.isEmpty() || !Target()) return;
    if (Search(last_, forward) == QLatin1String("Not found")) QApplication::beep();
}

QString TDBFind::Search(const QString& text, bool forward) {
    TDataSet* dataSet = Target();
    if (!dataSet || text.isEmpty()) return {};
    last_ = text;
    running_ = true;
    bool reached = false;
    bool stopped = false;
    std::exception_ptr failure;
    {
        SearchGuard guard;
        try {
            reached = dataSet->Find(text.toStdString(), forward, [&guard] { return guard.Step(); });
        } catch (...) {
            failure = std::current_exception();
        }
        stopped = guard.Stopped();
    }
    running_ = false;
    if (failure) {
        // Reported once the guard is gone, so that the error box takes input.
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            ReportFailure(nullptr);
        }
        return {};
    }
    if (reached) return NameOfCurrent(*dataSet);
    return stopped ? QStringLiteral("Stopped") : QStringLiteral("Not found");
}

QString TDBFind::NameOfCurrent(TDataSet& dataSet) const {
    QStringList parts;
    for (const std::string& name : nameFields_)
        if (TField* field = dataSet.FindField(name))
            if (const QString text = QString::fromStdString(field->DisplayText()); !text.isEmpty())
                parts << text;
    if (parts.isEmpty()) {
        // A record without a name is named by its first value.
        for (TField* field : dataSet.Fields())
            if (const QString text = QString::fromStdString(field->DisplayText()); !text.isEmpty())
                return text;
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace nv
