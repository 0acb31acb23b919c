// The version string and the licence notice.
#include <cstdio>

#include "mapcache.h"

// The pointer itself is const, which at namespace scope would keep the name local to this file;
// extern on the definition lets other files link to it.
extern const char* const version = "version 1.1b";

// The adjacent literals join into one string, written by a single fputs(), so a percent sign in it
// would need no doubling. The stream is the caller's and stays open.
void License(FILE* fp) {
  std::fputs(
      "\n"
      "    This program is free software; you can redistribute it and/or modify\n"
      "    it under the terms of the GNU General Public License as published by\n"
      "    the Free Software Foundation; either version 2 of the License, or\n"
      "    (at your option) any later version.\n"
      "\n"
      "    This program is distributed in the hope that it will be useful,\n"
      "    but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
      "    MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the\n"
      "    GNU General Public License for more details.\n"
      "\n"
      "    You should have received a copy of the GNU General Public License\n"
      "    along with this program; if not, write to the Free Software\n"
      "    Foundation, Inc., 675 Mass Ave, Cambridge, MA 02139, USA.\n"
      "\n",
      fp);
}
