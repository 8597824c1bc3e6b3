// Interim view shown after the skeleton until the application shell is built.
export function PlaceholderShell() {
  return (
    <div className="placeholder-shell" data-testid="placeholder-shell">
      <h1>Tivoro</h1>
      <p>Ready to curl.</p>
    </div>
  );
}
