// The two ways an uncaught exception is shown: the error box (while the
// program runs, or from a module's OnCreate) and the fatal error box (when
// start-up fails). The text builders are pure functions; the Show functions
// put up the modal message boxes.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace nv {

class Exception;

// The message with a full stop added when its last byte is above 46 (".")
// — letters, digits, "?", ":" and every non-ASCII character; empty stays empty.
std::string ErrorBoxText(const std::string& message);

// "Exception <class> in module <file> at <offset>.\n<message><.>" with the
// offset as eight upper-case hex digits and "." unless the message is empty
// or ends in "."; cut at 1,023 bytes (on a character boundary).
std::string FatalErrorText(const std::string& className, const std::string& moduleFile,
                           std::uintptr_t offset, const std::string& message);

// The file name (without directory) of the executable or shared library
// holding address, and the address's offset from that module's start.
// Falls back to the executable's name and offset 0.
void CodeLocation(const void* address, std::string& moduleFile, std::uintptr_t& offset);

// The fatal text for an exception (nv or not: others count as "Exception").
std::string FatalErrorTextFor(const Exception& e);
std::string FatalErrorTextFor(const char* what);

// Lets go of the mouse capture and of a control held down by the mouse
// (MouseHolder): each gets CancelModeEvent first.
void CancelMouseCapture();

// The error box: caption, text, OK, the error icon; transient for owner
// (none: it stands alone), application-modal, centred with its frame on the
// screen of the active window, which is active again afterwards.
void ShowErrorBox(QWidget* owner, const std::string& caption, const std::string& text);
// The fatal error box: "Application Error", no owner, application-modal,
// centred with its frame.
void ShowFatalErrorBox(const std::string& text);

}  // namespace nv
