// NorvelaPro: the program entry. Names the application, creates the contact
// window, the contact data module and the order-entry data module in that
// order, and runs the main loop. Called inside the application's run frame
// (RunApplication), which shows a failure that leaves it and shuts down.
#pragma once

void NorvelaPro();
