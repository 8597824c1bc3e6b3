// A static picture of the shell, drawn at once so the window is never blank while the store loads.
const ROW_WIDTHS = [72, 58, 64, 80, 52, 68, 76, 60, 70, 56];

export function AppSkeleton() {
  return (
    <div className="skeleton-shell" aria-hidden="true" data-testid="app-skeleton">
      <div className="skeleton-header">
        <div className="skeleton-block skeleton-search" />
        <div className="skeleton-pills">
          <div className="skeleton-block skeleton-pill" style={{ width: 80 }} />
          <div className="skeleton-block skeleton-pill" style={{ width: 60 }} />
        </div>
      </div>
      <div className="skeleton-body">
        <div className="skeleton-rail">
          {[0, 1, 2, 3].map((i) => (
            <div key={i} className="skeleton-block skeleton-dot" />
          ))}
          <div className="skeleton-spacer" />
          <div className="skeleton-block skeleton-dot" />
        </div>
        <div className="skeleton-sidebar">
          <div className="skeleton-block skeleton-sidebar-search" />
          {ROW_WIDTHS.map((w, i) => (
            <div
              key={i}
              className="skeleton-block skeleton-row"
              style={{ width: `${w}%`, marginLeft: (i % 3) * 12 }}
            />
          ))}
        </div>
        <div className="skeleton-main" />
      </div>
      <div className="skeleton-statusbar" />
    </div>
  );
}
