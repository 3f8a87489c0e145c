// NorvelaPro: the start-up sequence of the address book.
#include "shell/norvelapro.h"

#include "contacts/datamodule1.h"
#include "framework/app/application.h"
#include "orders/customerdata.h"
#include "window/frmnorvela.h"

// Sets the application up before anything else, requests its three modules while no event loop is
// running, and enters Run only as the last step.
void NorvelaPro() {
    nv::Application->Initialize();
    nv::Application->SetTitle("Norvela");
    nv::Application->CreateForm(nv::FRMnorvela);
    nv::Application->CreateForm(nv::DataModule1);
    nv::Application->CreateForm(nv::CustomerData);
    nv::Application->Run();
}
