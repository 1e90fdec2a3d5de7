// A full 307200-point frame painted by the 3D view (uploads, locks, overlays) against the bare
// draw calls of the same frame in a plain widget, on whatever GL the X server gives (Mesa's
// software renderer under Xvfb). Run: xvfb-run -a -s "-screen 0 1280x1024x24" ui_views_bench
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include <QApplication>
#include <QGLWidget>
#include <QTest>

#include "views/pointcloud.h"
#include "capture/frameformat.h"
#include "pointcloud/depthtopoints.h"
#include "pointcloud/quadlist.h"

namespace
{

// The window size Show gives both widgets, and so the 800/600 aspect of the projection.
constexpr int kWidth = 800, kHeight = 600;

// A wavy wall 1.5 to 2.5 m away: every pixel valid, a coloured texture, the full quad list.
struct fullFrame
{
    // Per pixel: three floats of position and two of texture coordinates. faces holds four indices
    // for each quad table entry.
    std::vector<float> positions = std::vector<float>(3 * FRAME_PIXELS);
    std::vector<float> texCoords = std::vector<float>(2 * FRAME_PIXELS);
    std::vector<uint8_t> rgb = std::vector<uint8_t>(COLOR_FRAME_BYTES);
    std::vector<uint32_t> faces = std::vector<uint32_t>(4 * QUAD_TABLE_ENTRIES);
    // The number of indices BuildQuadList wrote, and the count used for both the upload and the
    // draw.
    int faceIndexCount = 0;

    fullFrame()
    {
        std::vector<uint16_t> depth(FRAME_PIXELS);
        for (int i = 0; i < FRAME_PIXELS; ++i)
        {
            const int c = i % FRAME_WIDTH, r = i / FRAME_WIDTH;
            // 2000 ± 500 gives a range from 1500 to 2500. At c = 0 the sine is 0, giving 2000. At
            // c = 78, r = 0 the sine is about 1, giving about 2500.
            depth[i] = uint16_t(2000 + 500 * std::sin(c * 0.02) * std::cos(r * 0.02));
            // The colour bytes wrap: c = 300 gives 44.
            rgb[3 * size_t(i)] = uint8_t(c);
            rgb[3 * size_t(i) + 1] = uint8_t(r);
            rgb[3 * size_t(i) + 2] = uint8_t(c + r);
        }
        ProcessPosition_Serial(positions.data(), depth.data(), 0.2084 * 2, 0.0, 10.0, 120);
        FillTexCoords(texCoords.data());
        std::vector<uint32_t> table(4 * QUAD_TABLE_ENTRIES);
        BuildQuadIndices(table.data());
        // Builds the index list from the full quad table and the positions, and returns how many
        // indices it filled.
        faceIndexCount = BuildQuadList(table.data(), positions.data(), 0.0, faces.data());
    }
};

// Built once, on first use. main calls it before the benchmarks so the construction is never
// timed.
const fullFrame& Frame()
{
    static const fullFrame frame;
    return frame;
}

// The same GL state and the same per-paint uploads and draw calls as the view, nothing else.
class bareView : public QGLWidget
{
  public:
    explicit bareView(int mode) : QGLWidget(nullptr, nullptr, Qt::WindowFlags()), mode(mode)
    {
        QGLFormat format;
        format.setDoubleBuffer(true);
        format.setDepth(true);
        setFormat(format);
        // glewInit needs a current context, and the GL entry points must be loaded before
        // initializeGL calls glGenBuffers.
        makeCurrent();
        glewInit();
    }

  protected:
    void initializeGL() override
    {
        glClearColor(0.12f, 0.15f, 0.25f, 1.0f);
        glShadeModel(GL_FLAT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_POINT_SMOOTH);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        // One buffer each for positions, texture coordinates and quad indices.
        glGenBuffers(3, buffers);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    void resizeGL(int w, int h) override
    {
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, double(w) / h, 0.01, 999.0);
        glMatrixMode(GL_MODELVIEW);
    }
    void paintGL() override
    {
        const fullFrame& f = Frame();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -3);
        glRotatef(15, 1, 0, 0);
        glRotatef(10, 0, 1, 0);
        glTranslatef(0, 0, 2);
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        // 12 bytes per point for three floats, and 8 below for two. The data and the texture are
        // uploaded again on every paint.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(FRAME_PIXELS) * 12, f.positions.data(), GL_STREAM_DRAW);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(FRAME_PIXELS) * 8, f.texCoords.data(), GL_STREAM_DRAW);
        glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, FRAME_WIDTH, FRAME_HEIGHT, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     f.rgb.data());
        if (mode == 2)
        {
            // Nothing drawn: clear and swap only.
        }
        else if (mode == 1)
        {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(f.faceIndexCount) * 4, f.faces.data(),
                         GL_STREAM_DRAW);
            glDrawElements(GL_QUADS, f.faceIndexCount, GL_UNSIGNED_INT, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
        else
        {
            glPointSize(1.0f);
            glDrawArrays(GL_POINTS, 0, FRAME_PIXELS);
        }
        // Client state and bindings go back to how the paint found them, so every paint starts the
        // same.
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_TEXTURE_2D);
    }

  private:
    int mode;
    GLuint buffers[3] = {0, 0, 0};
    GLuint texture = 0;
};

// A tracked figure with every overlay on and two labelled users.
void HandOverlays(pointCloud& view)
{
    skeletonData s = InitialSkeletonData();
    s.userId = 1;
    s.tracking = true;
    for (int slot = 0; slot < SKELETON_SLOTS; ++slot)
    {
        // Every third slot (0, 3, 6, ...) gets 0.3 and the others 1.0.
        s.confidence[slot] = slot % 3 ? 1.0f : 0.3f;
        // Slot 0 sits at (-480, -300, -2000), and each next slot lies 40 to the right and 30 up.
        s.joints[slot].position = vec3{float(slot * 40 - 480), float(slot * 30 - 300), -2000};
        s.joints[slot].localPosition = vec3{40, 30, 0};
    }
    view.SetSkeletonData(s);
    const float left[3] = {-300, 100, -2000}, right[3] = {300, 100, -2000};
    view.SetWristData(left, right, 0.1f);
    // Two users, of whom only the first is tracked.
    QVector<userInfo> users(2);
    users[0].id = 1;
    users[0].tracking = true;
    users[0].centerOfMass[2] = 2000;
    users[1].id = 2;
    users[1].centerOfMass[0] = 600;
    users[1].centerOfMass[2] = 2500;
    view.SetUsers(users);
    view.showWrists = view.showBonesGlobal = view.showAxis = view.showSearchRadii = true;
}

void Show(QWidget& w)
{
    w.resize(kWidth, kHeight);
    w.show();
    (void)QTest::qWaitForWindowExposed(&w, 20000);
    QCoreApplication::processEvents();
}

void Paints(benchmark::State& state, QGLWidget& w)
{
    for (auto _ : state)
    {
        // updateGL paints at once, and glFinish waits until the GL has done the work, so an
        // iteration includes the rendering and not just the submission.
        w.updateGL();
        glFinish();
    }
    // Iterations over elapsed time.
    state.counters["paints/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Arg: 0 Points, 1 Quads, 2 nothing (the clear and the swap).
void BM_BareDraw(benchmark::State& state)
{
    bareView w(int(state.range(0)));
    Show(w);
    Paints(state, w);
}
// Each mode runs for at least three seconds.
BENCHMARK(BM_BareDraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ViewPaint(benchmark::State& state)
{
    const fullFrame& f = Frame();
    pointCloud view(nullptr);
    // Arg 2: the overlays alone, no cloud (the view's own work besides the cloud's draw).
    view.drawingMode = state.range(0) == 1 ? 1 : 0;
    view.showPoints = state.range(0) != 2;
    view.SetPoints(f.positions.data(), FRAME_PIXELS);
    view.SetTexCoords(f.texCoords.data());
    view.SetColors(f.rgb.data());
    view.SetFaces(f.faces.data(), f.faceIndexCount);
    view.cloudPresent = true;
    view.EndRewrite();
    HandOverlays(view);
    Show(view);
    Paints(state, view);
    // The view counts the paints that drew the cloud, so fewer than the iterations means some
    // paint left it out. This is checked only when points are shown.
    if (view.showPoints && view.cloudPaints < int(state.iterations()))
        state.SkipWithError("a paint did not draw the cloud");
}
BENCHMARK(BM_ViewPaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before any widget. QApplication removes the arguments it knows from argv, and the
    // benchmark library parses what is left.
    QApplication app(argc, argv);
    Frame();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
