// CURVE_TRACER: turns the alpha of a bitmap into outlines (custom typeface characters), and
// fits lines and cubic Beziers to a point sequence (the curve editing code). Results are one
// POLYDATA in outline units: 2048 per text line (a sixth of the world height), y up.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class FBUF;
class POLYDATA;
struct INT_RECT;

class CURVE_TRACER {
public:
    // A contour reaching this many points ends the trace with max_points_message.
    static constexpr int max_points = 10000;
    static constexpr const char* max_points_message = "Exceeded max # of points";

    // Fractions are of a text line (H/6); windows count neighbours. The constructor takes the
    // current world box; SetWorld overrides it.
    CURVE_TRACER(double tolerance, int tangent_window, double straightness, int straight_window,
                 bool pixel_steps, bool close_contours, bool quiet);
    // The parameters custom typeface characters are traced with.
    static CURVE_TRACER ForCharacters();

    void SetWorld(double width, double height);
    // The world size of a pixel for a raster of this size (Trace sets it too).
    void SetRaster(int width, int height);

    // Every contour of the pixels of buffer whose alpha is at least threshold, inside rect
    // (the buffer's own rectangle when null); the raster size maps a pixel to the world.
    // Null when nothing fits or the trace failed: Error() then says why (empty when there was
    // simply nothing to trace). No partial outline is ever returned.
    KPTR<POLYDATA> Trace(const FBUF& buffer, int raster_width, int raster_height, const INT_RECT* rect,
                         int threshold);
    // Fits a sequence of world points; closed_mode treats it as closed when its ends nearly meet.
    KPTR<POLYDATA> FitPoints(const std::vector<DPOINT>& points, bool closed_mode);

    const QString& Error() const { return m_error; }
    // Both users trace quietly; the program has no status line below the shell to tell.
    bool IsQuiet() const { return m_quiet; }

    DPOINT PixelToWorld(double col, double row, bool centre) const;
    int32_t WorldToOutline(double value) const;
    // The corners of a pixel rectangle in outline units: a move and four lines back to it.
    KPTR<POLYDATA> RectToOutline(const INT_RECT& pixels) const;

    struct BREAKPOINT {
        int index = 0;
        bool corner = false;
        DPOINT out;   // tangent leaving the point, forward
        DPOINT in;    // tangent arriving at the point, pointing back along the curve
    };
    using SEGMENT = std::array<DPOINT, 4>;

    // For the tests: the breakpoints and segments of the last contour fitted.
    const std::vector<BREAKPOINT>& Breakpoints() const { return m_breakpoints; }
    int ContourCount() const { return m_contour_number; }

private:
    struct FAILURE {
        QString text;
    };

    bool Follow(const FBUF& buffer, const INT_RECT& rect, int threshold, int col, int row,
                std::vector<uint8_t>& visited, int stride);
    KPTR<POLYDATA> FitContour();
    void Smooth();
    bool IsCorner(int i) const;
    bool IsStraightThrough(int i, DPOINT* after, DPOINT* before) const;
    void CenterTangents(int i, DPOINT* after, DPOINT* before) const;
    void FindBreakpoints();
    void Rotate(int start);
    void Clean();
    void FitSections();
    bool IsStraight(const DPOINT* points, int i, int j, double tolerance) const;
    void FitCubic(int first, int last, DPOINT t1, DPOINT t2);
    void ChordLengths(int first, int last, std::vector<double>& u) const;
    SEGMENT GenerateBezier(int first, int last, const std::vector<double>& u, DPOINT t1, DPOINT t2) const;
    SEGMENT LineFitBezier(int first, int last, DPOINT t1, DPOINT t2) const;
    double ComputeMaxError(int first, int last, const SEGMENT& bezier, const std::vector<double>& u,
                           int* split) const;
    void Reparameterize(int first, int last, std::vector<double>& u, const SEGMENT& bezier) const;
    void AddSegment(const SEGMENT& segment);
    KPTR<POLYDATA> BuildPolydata() const;
    int Wrap(int i) const;

    double m_tolerance_fraction;
    double m_straightness_fraction;
    int m_tangent_window;
    int m_straight_window;
    bool m_pixel_steps;
    bool m_close_contours;
    bool m_quiet;
    bool m_closed_mode = false;

    double m_world_width = 0.0;
    double m_world_height = 0.0;
    double m_pixel_x = 1.0;
    double m_pixel_y = 1.0;
    double m_pixel_diagonal = 1.0;
    double m_fit_tolerance = 0.0;
    double m_straight_tolerance = 0.0;

    // Grown as a contour needs them, never shrunk within a trace.
    std::vector<DPOINT> m_points;
    std::vector<DPOINT> m_smoothed;
    std::vector<SEGMENT> m_segments;
    std::vector<BREAKPOINT> m_breakpoints;
    bool m_closed = false;
    int m_contour_number = 0;
    QString m_error;
};

// The point-sequence entry: lines and cubics within tolerance (a fraction of a text line) of
// the world points, in outline units; null when fewer than 4 points or the fit failed.
KPTR<POLYDATA> fit_curve_points(const std::vector<DPOINT>& points, bool closed_mode, double tolerance,
                                int tangent_window, double straightness, int straight_window);
