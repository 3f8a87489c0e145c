// TFRMnorvela: the contact window; its members bound after its description,
// and its find keys.
#include "window/frmnorvela.h"

#include "framework/controls/label.h"
#include "framework/dbcontrols/dbedit.h"
#include "framework/dbcontrols/dbfind.h"
#include "framework/dbcontrols/dbnavigator.h"

namespace nv {

// Gives the form its description path on construction, then ties each control pointer to a name
// string in an override of the base form's hook.
TFRMnorvela* FRMnorvela = nullptr;

TFRMnorvela::TFRMnorvela(TComponent* owner) : TForm(owner) {
    SetDescriptionResource(":/window/frmnorvela.desc");
    // Ctrl+F, F3 and Shift+F3 search the contacts the navigator moves
    // through; the dialog names a contact by surname and name.
    new TDBFind(Widget(), [this] { return DBNavigator1 ? DBNavigator1->DataSource() : nullptr; },
                {"COGNOME", "NOME"});
}

// Until this runs, the pointers hold the null set in the header, so the controls can't be used
// earlier; a new control needs both a member there and a line here.
void TFRMnorvela::BindMembers() {
    Bind(Label1, "Label1");
    Bind(Label2, "Label2");
    Bind(Label3, "Label3");
    Bind(Label4, "Label4");
    Bind(Label5, "Label5");
    Bind(Label6, "Label6");
    Bind(DBEdit1, "DBEdit1");
    Bind(DBEdit2, "DBEdit2");
    Bind(DBEdit3, "DBEdit3");
    Bind(DBEdit4, "DBEdit4");
    Bind(DBEdit5, "DBEdit5");
    Bind(DBEdit6, "DBEdit6");
    Bind(DBNavigator1, "DBNavigator1");
}

}  // namespace nv
