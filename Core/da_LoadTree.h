#pragma once
// Parsing a stream or a file into a data tree with a parser made for the call.
class DataTree;
namespace io {
class InStream;
}

namespace da {
class IncludeSource;

bool load_tree_stream(io::InStream& in, DataTree& tree);
// A file that cannot be opened yields false without a message and leaves the tree alone. The source
// (default: the disk) is where the file and its includes are read.
bool load_tree_file(const char* file_name, DataTree& tree, IncludeSource* source = nullptr);

} // namespace da
