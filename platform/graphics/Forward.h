/*
 * Declares the graphics types by name so headers can mention them without their definitions.
 */
#pragma once

namespace cg {

struct Point;
struct Size;
struct Rect;
struct EdgeInsets;
struct AffineTransform;
class Color;
class Gradient;
class Path;
class Context;
class Image;
class ImageContext;
class Font;
class PDFDocument;
class PDFPage;

} // namespace cg
