// ncVector and ncDynamicVector: a fixed and a growable vector with virtual operations. The
// plug-in instantiates one, ncDynamicVector<ncThread*>, for the thread registry. The slot
// array comes from the plug-in's single-object allocation.
#pragma once
// Implementation: see the support library.
