// TFRMnorvela: the contact window, the program's main window. Everything it
// shows comes from its description: six labels, six edit boxes
// bound to DataModule1.DataSource1 and the navigator; its code adds the find
// keys (Ctrl+F, F3, Shift+F3). Owned by the
// application from start-up to shutdown.
#pragma once

#include "framework/app/form.h"

namespace nv {

class TDBEdit;
class TDBNavigator;
class TLabel;

class TFRMnorvela : public TForm {
public:
    explicit TFRMnorvela(TComponent* owner);
    const char* ClassName() const override { return "TFRMnorvela"; }

    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label5 = nullptr;
    TLabel* Label6 = nullptr;
    TDBEdit* DBEdit1 = nullptr;
    TDBEdit* DBEdit2 = nullptr;
    TDBEdit* DBEdit3 = nullptr;
    TDBEdit* DBEdit4 = nullptr;
    TDBEdit* DBEdit5 = nullptr;
    TDBEdit* DBEdit6 = nullptr;
    TDBNavigator* DBNavigator1 = nullptr;

protected:
    void BindMembers() override;
};

// The program-wide reference to the window.
extern TFRMnorvela* FRMnorvela;

}  // namespace nv
