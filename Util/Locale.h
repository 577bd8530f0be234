#pragma once

namespace Util {

// Numbers are written and read with the C conventions whatever the user's locale. Qt sets the C
// library's locale from the environment when the application object is built (a German locale would
// write 2,500000 and read "1.5" as 1), so this is called right after that object exists.
void UseCNumberConventions();

} // namespace Util
