// The three multi-browser screens of the main menu: "Referential Integrity" (RI), "Transaction
// Tracking" (TRANSACT) and "Multiple Contexts" (MVC), each in its own file (ri.cpp,
// transact.cpp, mvc.cpp, which are also the source texts the F2 viewer shows), and what they
// share: the screen's frame of top line, status line and separators.  The main menu calls them
// by their host names.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "demo/multi_browse.h"

namespace demo {

// RI: customers, their invoices and the invoices' line items, with add, change and delete.
void ri();
// TRANSACT: customers, invoices (with the salesman's name) and line items (with the part's
// description), with begin, commit and roll back of a transaction.
void transact();
// MVC: three contexts on the customers in three orders, each with its own filter.
void mvc();

// The colour a screen runs in, and the captions' colours (focused window, the others).
inline constexpr std::string_view kScreenColour = "w+/b*";
inline constexpr std::string_view kCaptionColours = "w+/r, w/b";

// A key handler of a screen: fn gets the focused window's browse object and context.  The block
// runs as the activation `blockName` ("(b)RI"), so that the source viewer, three routines up
// from it, finds the screen.
using KeyHandlerFn = bool (*)(const host::Item& browse, const host::Item& context);
host::Item handlerBlock(const char* blockName, int line, KeyHandlerFn fn);
// The F2 handler: the screen's source text (READSOURCE).
bool sourceHandler(const host::Item& browse, const host::Item& context);

// The status line's pieces joined by the vertical bar.
std::string statusPieces(std::initializer_list<std::string_view> pieces);

// The screen's start and end around MULTIBROWS: saves the colour and sets the screen colour;
// open() clears the screen and writes the top and status lines; close() puts the status row and
// the colour back and destroys the contexts the screen made (also when the screen is left by an
// error that unwinds it).
class BrowseScreen {
 public:
  BrowseScreen();
  ~BrowseScreen() { close(); }
  BrowseScreen(const BrowseScreen&) = delete;
  BrowseScreen& operator=(const BrowseScreen&) = delete;
  void open(std::string_view top, std::string_view status);
  // A context the screen made, destroyed by close().
  host::Item keep(host::Item context);
  void close();

 private:
  std::string savedColour_;
  std::string savedStatus_;
  std::vector<host::Item> contexts_;
  bool closed_ = false;
};

// The single vertical lines between three side-by-side windows (columns 27 and 53, rows 1-23),
// crossed where they meet the heading separators (row 4).
void drawColumnSeparators();
// Every window's heading separator becomes a single line.
void setHeadingSeparators(const std::vector<BrowseWindow>& windows);

}  // namespace demo
