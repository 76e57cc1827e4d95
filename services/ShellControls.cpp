/*
 * Registers the folder tree and item list controls by class id and by control class name under
 * call_once, so repeated calls register them only once, while RegisterShellControlViews still runs
 * on every call.
 */
#include <mutex>

#include "services/FolderTreeCtrl.h"
#include "services/ItemListCtrl.h"

void RegisterShellControlViews();

void RegisterShellControls() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterStaticClass(CLSID_FolderTreeCtrl, &CreateComInstance<FolderTreeControl>);
        RegisterStaticClass(CLSID_ItemListCtrl, &CreateComInstance<ItemListControl>);
        RegisterControlClassName("FolderTreeCtrl", CLSID_FolderTreeCtrl);
        RegisterControlClassName("ItemListCtrl", CLSID_ItemListCtrl);
    });
    RegisterShellControlViews();
}
