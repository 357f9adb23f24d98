// How WebKit paints pages on this machine.
#pragma once

#include <string>

namespace lorvex::shell {

/// Whether a folder of device nodes (normally /dev/dri) holds a GPU render node ("renderD…").
bool has_render_node(const std::string& dri_dir);

/// Without a render node, WebKit paints through Mesa's software GL, whose shader compiler (LLVM) crashes the page's
/// web process now and then when its painting and compositing threads compile at once. There the pages are painted
/// on the CPU, which leaves one thread on GL. A value of WEBKIT_SKIA_ENABLE_CPU_RENDERING set by the user stays.
/// Called before the first web view exists: its web processes inherit the environment.
void choose_page_painting(const std::string& dri_dir = "/dev/dri");

/// Whether opaque pages are composited through GL: only with a render node. Through Mesa's software GL, compositing
/// alone kept about three cores busy while a long document loaded and scrolled (a second longer to show a 1 MB
/// document whole). A value of WEBKIT_DISABLE_COMPOSITING_MODE set by the user is WebKit's to follow: then true.
bool composite_pages(const std::string& dri_dir = "/dev/dri");

}  // namespace lorvex::shell
