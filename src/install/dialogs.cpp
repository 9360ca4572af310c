// The dialog seam itself.
#include "install/dialogs.hpp"

namespace qms {

Dialogs& dialogs() {
    static Dialogs seam;
    return seam;
}

}  // namespace qms
