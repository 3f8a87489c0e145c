// Module descriptions: the parser's values and errors, the reader's
// components, properties, events and references, and module creation by
// the application (cross-module references, failure, OldCreateOrder, the
// error report of OnCreate, shutdown order).
#include "core/exception.h"
#include "fixtures/modaldriver.h"
#include "fixtures/testcomponent.h"
#include "fixtures/testmodules.h"
#include "framework/app/application.h"
#include "framework/app/classregistry.h"
#include "framework/app/descriptionparser.h"
#include "framework/app/qtapplication.h"
#include "framework/app/readerror.h"

#include <QtTest>

#include <limits>

using namespace nv;
using namespace nv::test;

namespace {

std::string Module(const std::string& name, const std::string& body) {
    return name + " : TTestModule {\n" + body + "}\n";
}

// The description and the action are left in shared slots that the test module picks up while it
// is created, so both must be set before CreateForm. As the action is set on each call, one that
// makes OnCreate fail does not carry over to the next module. The application owns the module
// returned; exceptions from CreateForm pass through.
template <class T>
T* Create(TApplication& app, const std::string& text, CreateAction action = CreateAction::Nothing) {
    NextDescription() = text;
    NextCreateAction() = action;
    T* module = nullptr;
    app.CreateForm(module);
    return module;
}

// A module whose description resource is not there.
class TMissingModule : public TDataModule {
public:
    explicit TMissingModule(TComponent* owner) : TDataModule(owner) {
        SetDescriptionResource(":/nowhere/missing.desc");
    }
    const char* ClassName() const override { return "TMissingModule"; }
};

// A component of another class than the members expect.
class TOther : public TComponent {
public:
    explicit TOther(TComponent* owner) : TComponent(owner) {}
    // The reader's message about a member of the wrong class quotes this name.
    const char* ClassName() const override { return "TOther"; }
};

}  // namespace

class TestDescription : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests. The reader makes components from the class names in a
    // description, so a class has to be registered before a description may use it.
    void initTestCase() {
        RegisterTestClasses();
        RegisterClass("TOther", [](TComponent* owner) -> TComponent* { return new TOther(owner); });
    }
    // Runs before each test and each data row. The log is shared by all tests, and entries of an
    // earlier one would spoil the comparisons.
    void init() { Log().clear(); }

    void parsesEveryKindOfValue() {
        const char* text =
            "# a comment\n"
            "Mod : TTestModule {   # trailing comment\n"
            "    Count = -11\n"
            "    Hex = $1F\n"
            "    Ratio = 2.5\n"
            "    Caption = \" NORVELA -\\t\\\"q\\\" \\\\ \\u{E9}\\u{1F600}\\n\"\n"
            "    Utf = \"Perché\"\n"
            "    Flag = True\n"
            "    Off = False\n"
            "    Mode = poDesigned\n"
            "    Source = DataModule1.DataSource1\n"
            "    Icons = [biSystemMenu, biMinimize]\n"
            "    None = []\n"
            "    Params = (\"USER NAME=SYSDBA\", \"b\")\n"
            "    Font.Height = -11\n"
            "    Child : TThing {\n"
            "        Inner : TThing { }\n"
            "    }\n"
            "}\n";
        auto root = ParseDescription(text, "t.desc");
        QCOMPARE(root->name, std::string("Mod"));
        QCOMPARE(root->className, std::string("TTestModule"));
        QCOMPARE(root->line, 2);
        const auto& p = root->properties;
        QCOMPARE(p.size(), std::size_t(13));
        using K = PropertyValue::Kind;
        QCOMPARE(p[0].value.kind, K::Integer);
        QCOMPARE(p[0].value.integer, std::int64_t(-11));
        QCOMPARE(p[0].line, 3);
        // A dollar sign marks hexadecimal: $1F is 1 * 16 + 15 = 31.
        QCOMPARE(p[1].value.integer, std::int64_t(31));
        QCOMPARE(p[2].value.kind, K::Float);
        QCOMPARE(p[2].value.real, 2.5);
        QCOMPARE(p[3].value.kind, K::String);
        QCOMPARE(p[3].value.text, std::string(" NORVELA -\t\"q\" \\ \xC3\xA9\xF0\x9F\x98\x80\n"));
        QCOMPARE(p[4].value.text, std::string("Perch\xC3\xA9"));
        QCOMPARE(p[5].value.kind, K::Boolean);
        QVERIFY(p[5].value.boolean);
        QVERIFY(!p[6].value.boolean);
        QCOMPARE(p[7].value.kind, K::Identifier);
        QCOMPARE(p[7].value.text, std::string("poDesigned"));
        // The parser keeps a dotted reference as a single text; splitting it into module and
        // component is left for later.
        QCOMPARE(p[8].value.text, std::string("DataModule1.DataSource1"));
        QCOMPARE(p[9].value.kind, K::Set);
        QCOMPARE(p[9].value.items, (std::vector<std::string>{"biSystemMenu", "biMinimize"}));
        // Empty brackets are a value of their own: the property is there and has no items.
        QVERIFY(p[10].value.items.empty());
        QCOMPARE(p[11].value.kind, K::StringList);
        QCOMPARE(p[11].value.items, (std::vector<std::string>{"USER NAME=SYSDBA", "b"}));
        // The dot is part of the property name. Font.Height is one property of the module, not a
        // child object called Font.
        QCOMPARE(p[12].name, std::string("Font.Height"));
        QCOMPARE(root->children.size(), std::size_t(1));
        QCOMPARE(root->children[0]->name, std::string("Child"));
        QCOMPARE(root->children[0]->line, 16);
        // Children nest to any depth asked for here: Inner belongs to Child, not to the root.
        QCOMPARE(root->children[0]->children[0]->name, std::string("Inner"));
    }

    // Integers are signed 64-bit values, in decimal or hexadecimal; beyond
    // that the parser refuses them with the line.
    void integersAtTheEdges_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("error");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("largest") << "9223372036854775807" << max << "";
        QTest::newRow("smallest") << "-9223372036854775808" << min << "";
        QTest::newRow("too large") << "9223372036854775808" << qint64(0) << "number out of range";
        QTest::newRow("too small") << "-9223372036854775809" << qint64(0) << "number out of range";
        QTest::newRow("largest hex") << "$7FFFFFFFFFFFFFFF" << max << "";
        QTest::newRow("smallest hex") << "-$8000000000000000" << min << "";
        QTest::newRow("negated hex") << "-$1F" << qint64(-31) << "";
        QTest::newRow("32-bit pattern") << "$FFFFFFFF" << qint64(4294967295) << "";
        QTest::newRow("hex too large") << "$8000000000000000" << qint64(0) << "number out of range";
        QTest::newRow("hex too small")
            << "-$8000000000000001" << qint64(0) << "number out of range";
        QTest::newRow("17 hex digits")
            << "$10000000000000000" << qint64(0) << "invalid hexadecimal number";
        QTest::newRow("hex run into a name") << "$1Fx" << qint64(0) << "invalid hexadecimal number";
    }
    void integersAtTheEdges() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QFETCH(QString, error);
        const std::string description = "X : TThing {\n  N = " + text.toStdString() + "\n}\n";
        try {
            auto root = ParseDescription(description, "t.desc");
            QVERIFY2(error.isEmpty(), "no error");
            QCOMPARE(root->properties.at(0).value.kind, PropertyValue::Kind::Integer);
            QCOMPARE(root->properties.at(0).value.integer, value);
        } catch (const EReadError& e) {
            QCOMPARE(QString::fromStdString(e.Message()), "t.desc, line 2: " + error);
        }
    }

    // Every malformed description fails the module's creation with the
    // description's name and the line; the reference is null again and no
    // module is left behind.
    void malformedDescriptionsFail_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing =")
            << "  Caption \"x\"\n"
            << "tests/module.desc, line 2: expected '=' or ':' after 'Caption'";
        QTest::newRow("missing value") << "  Count =\n}"
                                       << "tests/module.desc, line 3: expected a value";
        QTest::newRow("unterminated string") << "\n  Caption = \"abc\n"
                                             << "tests/module.desc, line 3: unterminated string";
        QTest::newRow("unknown escape") << "  Caption = \"a\\qb\"\n"
                                        << "tests/module.desc, line 2: unknown escape";
        QTest::newRow("bad character") << "  Count = 1 ;\n"
                                       << "tests/module.desc, line 2: unexpected character ';'";
        QTest::newRow("class without its braces")
            << "  Thing1 : TThing Count = 1\n"
            << "tests/module.desc, line 2: expected '{' after class name 'TThing', found 'Count'";
        QTest::newRow("component without its class")
            << "  Thing1 : {\n  }\n"
            << "tests/module.desc, line 2: expected a class name, found '{'";
        QTest::newRow("unclosed set") << "  Options = [a, b\n"
                                      << "tests/module.desc, line 3: expected ']'";
        QTest::newRow("unknown class") << "  Thing1 : TNothing {\n  }\n"
                                       << "tests/module.desc, line 2: unknown class 'TNothing'";
        QTest::newRow("unknown property")
            << "  Thing1 : TThing {\n    Count = 1\n    Colour = clRed\n  }\n"
            << "tests/module.desc, line 4: unknown property 'Colour' of TThing";
        QTest::newRow("unknown property of module")
            << "  Colour = 3\n"
            << "tests/module.desc, line 2: unknown property 'Colour' of TTestModule";
        QTest::newRow("value of wrong kind")
            << "  Thing1 : TThing {\n    Count = \"many\"\n  }\n"
            << "tests/module.desc, line 3: Invalid value 'many' for property Count";
        QTest::newRow("unknown method")
            << "  OnCreate = NoSuchMethod\n"
            << "tests/module.desc, line 2: unknown method 'NoSuchMethod'";
        QTest::newRow("unknown method of a child")
            << "  Thing1 : TThing {\n\n    OnFire = Missing\n  }\n"
            << "tests/module.desc, line 4: unknown method 'Missing'";
        QTest::newRow("unresolved reference")
            << "  Thing1 : TThing {\n    Link = Thing9\n  }\n"
            << "tests/module.desc, line 3: unknown component 'Thing9'";
        QTest::newRow("unresolved own-module reference")
            << "  Thing1 : TThing {\n    Link = Mod.Thing9\n  }\n"
            << "tests/module.desc, line 3: unknown component 'Mod.Thing9'";
        QTest::newRow("duplicate name")
            << "  Thing1 : TThing { }\n  thing1 : TThing { }\n"
            << "tests/module.desc, line 3: a component named 'thing1' already exists";
    }
    void malformedDescriptionsFail() {
        QFETCH(QString, body);
        QFETCH(QString, message);
        TApplication app;
        NextDescription() = Module("Mod", body.toStdString());
        TTestModule* module = reinterpret_cast<TTestModule*>(&app);  // must be reset
        try {
            app.CreateForm(module);
            QFAIL("no exception");
        } catch (const EReadError& e) {
            QVERIFY2(QString::fromStdString(e.Message()).startsWith(message), e.what());
        }
        QVERIFY(module == nullptr);
        QVERIFY(app.Modules().empty());
        QVERIFY(app.Components().empty());
        QVERIFY(!app.FindModule("Mod"));
    }

    void missingDescriptionFails() {
        TApplication app;
        TMissingModule* module = nullptr;
        try {
            app.CreateForm(module);
            QFAIL("no exception");
        } catch (const EReadError& e) {
            QCOMPARE(e.Message(),
                     std::string("nowhere/missing.desc: the description cannot be read"));
        }
        QVERIFY(!module);
        QVERIFY(app.Modules().empty());
    }

    void rootClassMustMatchModule() {
        TApplication app;
        try {
            Create<TTestModule>(app, "Mod : TOtherModule {\n}\n");
            QFAIL("no exception");
        } catch (const EReadError& e) {
            QCOMPARE(
                e.Message(),
                std::string("tests/module.desc, line 1: the description is of class TOtherModule, "
                            "the module of class TTestModule"));
        }
    }

    void readsComponentsPropertiesEventsAndReferences() {
        TApplication app;
        auto* mod =
            Create<TTestModule>(app, Module("Mod",
                                            "  OldCreateOrder = False\n"
                                            "  OnCreate = ModuleCreate\n"
                                            "  Thing1 : TThing {\n"
                                            "    Caption = \"Nome\"\n"
                                            "    Count = 7\n"
                                            "    Font.Height = -11\n"
                                            "    Link = Thing2\n"  // forward reference
                                            "    OnFire = fire\n"  // method names ignore case
                                            "    Inner : TThing { Link = mod }\n"
                                            "  }\n"
                                            "  Thing2 : TThing { Link = Mod.Thing1 }\n"));
        QVERIFY(mod);
        QCOMPARE(mod->Name(), std::string("Mod"));
        QCOMPARE(app.FindModule("MOD"), static_cast<TModule*>(mod));
        auto* t1 = dynamic_cast<TThing*>(mod->FindComponent("Thing1"));
        auto* t2 = dynamic_cast<TThing*>(mod->FindComponent("Thing2"));
        auto* inner = dynamic_cast<TThing*>(mod->FindComponent("Inner"));
        QVERIFY(t1 && t2 && inner);
        // Nested components are owned by the module, parented to the enclosing one.
        QCOMPARE(inner->Owner(), static_cast<TComponent*>(mod));
        QCOMPARE(inner->parent, static_cast<TComponent*>(t1));
        QCOMPARE(t1->parent, static_cast<TComponent*>(mod));
        QCOMPARE(t1->caption, std::string("Nome"));
        QCOMPARE(t1->count, std::int64_t(7));
        QCOMPARE(t1->fontHeight, std::int64_t(-11));
        QCOMPARE(t1->link, static_cast<TComponent*>(t2));
        QCOMPARE(t2->link, static_cast<TComponent*>(t1));
        QCOMPARE(inner->link, static_cast<TComponent*>(mod));
        QVERIFY(t1->onFire);
        t1->onFire(t1);
        QCOMPARE(mod->fires, 1);
        QVERIFY(!t1->IsLoading());
        // References are bound once everything is read, then everything loads
        // in description order, then OnCreate runs.
        const std::vector<std::string> expected{
            "Link:Thing1->Thing2", "Link:Inner->Mod", "Link:Thing2->Thing1", "Loaded:Thing1",
            "Loaded:Inner",        "Loaded:Thing2",   "OnCreate:Mod"};
        QCOMPARE(Log(), expected);
    }

    void membersAreBoundByName() {
        TApplication app;
        auto* mod = Create<TBoundModule>(app, "B : TBoundModule {\n  Thing1 : TThing { }\n}\n");
        QVERIFY(mod->Thing1);
        QCOMPARE(mod->Thing1->Name(), std::string("Thing1"));

        TBoundModule* missing = nullptr;
        NextDescription() = "C : TBoundModule {\n  Thing2 : TThing { }\n}\n";
        try {
            app.CreateForm(missing);
            QFAIL("no exception");
        } catch (const EReadError& e) {
            QCOMPARE(e.Message(),
                     std::string("tests/bound.desc: the module C has no component 'Thing1'"));
        }
        QVERIFY(!missing);
        QCOMPARE(app.Modules().size(), std::size_t(1));

        TBoundModule* wrong = nullptr;
        NextDescription() = "D : TBoundModule {\n  Thing1 : TOther { }\n}\n";
        try {
            app.CreateForm(wrong);
            QFAIL("no exception");
        } catch (const EReadError& e) {
            QCOMPARE(e.Message(),
                     std::string("tests/bound.desc: component 'Thing1' of D is a TOther, "
                                 "not of the class its member expects"));
        }
        QVERIFY(!wrong);
    }

    // A reference to a module that does not exist yet waits, and is bound
    // when that module is created; names ignore case.
    void crossModuleReferencesWaitForTheirModule() {
        TApplication app;
        auto* a =
            Create<TTestModule>(app, Module("A",
                                            "  Thing1 : TThing { Link = Other.Source }\n"
                                            "  Thing2 : TThing { Link = other.SOURCE }\n"
                                            "  Thing3 : TThing { Link = Later.Thing1 }\n"
                                            "  Thing4 : TThing { Link = Other.NoSuchThing }\n"));
        auto* t1 = dynamic_cast<TThing*>(a->FindComponent("Thing1"));
        auto* t2 = dynamic_cast<TThing*>(a->FindComponent("Thing2"));
        auto* t4 = dynamic_cast<TThing*>(a->FindComponent("Thing4"));
        QCOMPARE(app.PendingReferences().size(), std::size_t(4));
        QVERIFY(!t1->link);
        const TApplication::PendingReference& p = app.PendingReferences()[0];
        QCOMPARE(p.component, static_cast<TComponent*>(t1));
        QCOMPARE(p.property, std::string("Link"));
        QCOMPARE(p.moduleName, std::string("Other"));
        QCOMPARE(p.componentName, std::string("Source"));

        Log().clear();
        auto* other = Create<TTestModule>(app, Module("Other", "  Source : TThing { }\n"));
        TComponent* source = other->FindComponent("Source");
        QCOMPARE(t1->link, source);
        QCOMPARE(t2->link, source);
        QVERIFY(!t4->link);  // no such component: left unbound
        // Bound before the new module's components load.
        QCOMPARE(Log()[0], std::string("Link:Thing1->Source"));
        QCOMPARE(Log()[2], std::string("Loaded:Source"));
        QCOMPARE(app.PendingReferences().size(), std::size_t(1));
        QCOMPARE(app.PendingReferences()[0].moduleName, std::string("Later"));

        // A module that exists already binds at once.
        auto* b =
            Create<TTestModule>(app, Module("B", "  Thing1 : TThing { Link = Other.Source }\n"));
        QCOMPARE(dynamic_cast<TThing*>(b->FindComponent("Thing1"))->link, source);
        QCOMPARE(app.PendingReferences().size(), std::size_t(1));
    }

    // A failure while the components load destroys the half-built module,
    // resets the reference, drops its pending references and goes on out.
    void failedCreationDestroysTheModule() {
        TApplication app;
        Create<TTestModule>(app, Module("First", "  Thing1 : TThing { Link = Absent.X }\n"));
        NextDescription() = Module("Second",
                                   "  OnCreate = ModuleCreate\n"
                                   "  Thing1 : TThing { Link = Absent.Y }\n"
                                   "  Thing2 : TThing { FailLoaded = True }\n"
                                   "  Thing3 : TThing { }\n");
        TTestModule* second = nullptr;
        Log().clear();
        try {
            app.CreateForm(second);
            QFAIL("no exception");
        } catch (const EReadError&) {
            QFAIL("a load failure is not a read error");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), std::string("Cannot open Thing2"));
        }
        QVERIFY(!second);
        QCOMPARE(app.Modules().size(), std::size_t(1));
        QVERIFY(!app.FindModule("Second"));
        QCOMPARE(app.PendingReferences().size(), std::size_t(1));
        QCOMPARE(app.PendingReferences()[0].componentName, std::string("X"));
        // Loading stopped at the failure; OnCreate never ran; all were destroyed.
        const std::vector<std::string> expected{"Loaded:Thing1", "Loaded:Thing2",
                                                "Destroyed:Thing3", "Destroyed:Thing2",
                                                "Destroyed:Thing1"};
        QCOMPARE(Log(), expected);
    }

    void onCreateFollowsOldCreateOrder_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("constructing");
        QTest::newRow("True: last step of construction") << "True" << true;
        QTest::newRow("False: right after construction") << "False" << false;
    }
    void onCreateFollowsOldCreateOrder() {
        QFETCH(QString, order);
        QFETCH(bool, constructing);
        TApplication app;
        auto* mod = Create<TTestModule>(
            app, Module("Mod", "  OldCreateOrder = " + order.toStdString() +
                                   "\n  OnCreate = ModuleCreate\n  Thing1 : TThing { }\n"));
        QCOMPARE(mod->creates, 1);
        // The handler noted whether the module was still under construction when it ran: it was
        // with True, and was not with False.
        QCOMPARE(mod->constructingAtCreate, constructing);
        // By the time CreateForm returns, construction is over in both cases.
        QVERIFY(!mod->Constructing());
        QCOMPARE(Log().back(), std::string("OnCreate:Mod"));
    }

    // At start-up, an exception escaping OnCreate is shown in the error box and
    // dropped; the module stays. EAbort shows nothing.
    void onCreateFailureIsReportedAndDropped_data() {
        QTest::addColumn<bool>("abort");
        QTest::addColumn<QString>("order");
        QTest::newRow("error, OldCreateOrder False") << false << "False";
        QTest::newRow("error, OldCreateOrder True") << false << "True";
        QTest::newRow("EAbort") << true << "False";
    }
    void onCreateFailureIsReportedAndDropped() {
        QFETCH(bool, abort);
        QFETCH(QString, order);
        TApplication app;
        app.SetTitle("Norvela");
        ModalDriver driver;
        auto* mod = Create<TTestModule>(
            app,
            Module("Mod", "  OldCreateOrder = " + order.toStdString() +
                              "\n  OnCreate = ModuleCreate\n  Thing1 : TThing { }\n"),
            abort ? CreateAction::Abort : CreateAction::Throw);
        QVERIFY(mod);
        QCOMPARE(mod->creates, 1);
        QCOMPARE(app.FindModule("Mod"), static_cast<TModule*>(mod));
        if (abort) {
            QCOMPARE(driver.Count(), 0);
        } else {
            QCOMPARE(driver.Count(), 1);
            QCOMPARE(driver.Last().caption, QString("Norvela"));
            QCOMPARE(driver.Last().text, QString("Table1: Cannot open the table."));
        }
        // Start-up goes on: the next module is created.
        auto* next = Create<TTestModule>(app, Module("Next", ""));
        QVERIFY(next);
    }

    void registryFindsWindowsFirst() {
        TApplication app;
        auto* data = Create<TTestModule>(app, Module("Same", ""));
        // The form has the name of the data module in other case, and both may exist together. The
        // lookup then has to choose, and takes the form.
        NextDescription() = "same : TTestForm {\n}\n";
        TTestForm* form = nullptr;
        app.CreateForm(form);
        QCOMPARE(app.FindModule("SAME"), static_cast<TModule*>(form));
        QCOMPARE(app.MainForm(), form);
        // Deleting the form takes it off the application's lists. The data module is found under
        // the name again and there is no main window any more.
        delete form;
        QCOMPARE(app.FindModule("same"), static_cast<TModule*>(data));
        QVERIFY(!app.MainForm());
    }

    // The first form is the main window; data modules never are.
    void firstFormBecomesMainWindow() {
        TApplication app;
        Create<TTestModule>(app, Module("Data", ""));
        QVERIFY(!app.MainForm());
        NextDescription() = "Form1 : TTestForm {\n}\n";
        TTestForm* form1 = nullptr;
        app.CreateForm(form1);
        NextDescription() = "Form2 : TTestForm {\n}\n";
        TTestForm* form2 = nullptr;
        app.CreateForm(form2);
        // Neither the data module made before it nor the form made after it takes the place of
        // Form1.
        QCOMPARE(app.MainForm(), form1);
        QVERIFY(form1->Widget()->windowHandle());  // native window made...
        QVERIFY(!form1->Widget()->isVisible());    // ...and hidden
    }

    void modulesGoLastCreatedFirst() {
        Log().clear();
        {
            TApplication app;
            Create<TTestModule>(
                app,
                Module("M1", "  OnDestroy = ModuleDestroy\n  A : TThing { }\n  B : TThing { }\n"));
            Create<TTestModule>(app,
                                Module("M2", "  OnDestroy = ModuleDestroy\n  C : TThing { }\n"));
            Log().clear();
        }
        const std::vector<std::string> expected{"OnDestroy:M2", "Destroyed:C", "OnDestroy:M1",
                                                "Destroyed:B", "Destroyed:A"};
        QCOMPARE(Log(), expected);
    }
};

// The usual QtTest main is replaced because the forms need the framework's own application object.
// It is made before the tests run and outlives them.
int main(int argc, char** argv) {
    TQtApplication app(argc, argv);
    TestDescription test;
    // The number of failed tests becomes the exit code, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_description.moc"
