// The Qt form peers of the window benchmark.
#include "qtform.h"

#include <QApplication>
#include <QDataWidgetMapper>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QWidget>

#include <algorithm>
#include <array>

namespace nv::bench {

namespace {

const char* const kColumns[kBoxCount] = {"NOME",     "COGNOME",    "EMAIL",
                                         "TELEFONO", "TELEFONINO", "FAX"};

}  // namespace

int RunQtForm(const WindowChildArgs& args, QtFormSubmit submit) {
    int argc = 1;
    static char name[] = "qtform";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromStdString(args.db));
    if (!db.open()) return 1;
    QSqlTableModel model(nullptr, db);
    model.setTable(QStringLiteral("TBLNORVELA"));
    const bool manual = submit == QtFormSubmit::manualSubmit;
    model.setEditStrategy(manual ? QSqlTableModel::OnManualSubmit : QSqlTableModel::OnRowChange);
    model.select();

    QWidget window;
    const PlainContactWindow plain = BuildPlainContactWindow(window);
    const std::array<QLineEdit*, kBoxCount>& boxes = plain.boxes;
    const std::array<QPushButton*, 10>& bar = plain.bar;
    QDataWidgetMapper mapper;
    mapper.setModel(&model);
    mapper.setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    for (int i = 0; i < kBoxCount; ++i)
        mapper.addMapping(boxes[static_cast<std::size_t>(i)],
                          model.fieldIndex(QString::fromLatin1(kColumns[i])));

    // The buttons, in the navigator's order.
    auto at = [&](int i) { return bar[static_cast<std::size_t>(i)]; };
    auto post = [&] {
        if (!manual) {
            mapper.submit();  // the boxes into the model, which writes the row
            return;
        }
        const int row = std::max(0, mapper.currentIndex());
        mapper.submit();
        model.submitAll();  // writes, then selects the table again
        mapper.setCurrentIndex(std::min(row, model.rowCount() - 1));
    };
    QObject::connect(at(0), &QPushButton::clicked, [&] { mapper.toFirst(); });
    QObject::connect(at(1), &QPushButton::clicked, [&] { mapper.toPrevious(); });
    // The model reads the table a block at a time: Next at the last row read
    // reads the next block.
    QObject::connect(at(2), &QPushButton::clicked, [&] {
        if (mapper.currentIndex() + 1 >= model.rowCount() && model.canFetchMore())
            model.fetchMore();
        mapper.toNext();
    });
    QObject::connect(at(3), &QPushButton::clicked, [&] {
        while (model.canFetchMore()) model.fetchMore();
        mapper.toLast();
    });
    QObject::connect(at(4), &QPushButton::clicked, [&] {
        const int row = std::max(0, mapper.currentIndex());
        model.insertRow(row);
        mapper.setCurrentIndex(row);
    });
    QObject::connect(at(5), &QPushButton::clicked, [&] {
        if (QMessageBox::question(
                &window, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
            return;
        const int row = std::max(0, mapper.currentIndex());
        model.removeRow(row);
        // The row-change model deletes the row at once but goes on showing
        // it until the table is selected again; submitAll() deletes and
        // selects.
        if (manual)
            model.submitAll();
        else
            model.select();
        mapper.setCurrentIndex(std::min(row, model.rowCount() - 1));
    });
    QObject::connect(at(7), &QPushButton::clicked, post);
    QObject::connect(at(8), &QPushButton::clicked, [&] {
        mapper.revert();
        model.revertAll();
    });
    QObject::connect(at(9), &QPushButton::clicked, [&] { model.select(); });
    mapper.toFirst();

    PaintWatcher watcher([&] { return boxes; }, QString::fromStdString(args.expected));
    app.installEventFilter(&watcher);
    watcher.SetOnFirstPaint([&] {
        PrintChildFigure("start", static_cast<double>(watcher.FirstPaintNs()));
        WindowControls controls;
        controls.first = at(0);
        controls.next = at(2);
        controls.last = at(3);
        controls.insert = at(4);
        controls.remove = at(5);
        controls.post = at(7);
        // The model holds what it has fetched: Last from a fresh view.
        controls.freshView = [&] {
            model.select();
            mapper.toFirst();
        };
        RunWindowOperations(watcher, controls, args.ops, args.reps);
        app.quit();
    });
    ShowPlainContactWindow(window, plain);
    return app.exec();
}

}  // namespace nv::bench
