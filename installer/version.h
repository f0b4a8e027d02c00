// The installer's version, in one place for the program's version information
// (resources/installer/installer.rc, which includes this file) and for its log.
#pragma once

#define TARVIX_VERSION_BINARY 2, 0, 0, 0
#define TARVIX_VERSION_TEXT "2.0.0.0"
