export function App() {
  return (
    <main className="flex min-h-screen items-center justify-center bg-neutral-50 text-neutral-900">
      <div className="text-center">
        <h1 className="text-2xl font-semibold">Quorvanta POS</h1>
        <p className="mt-2 text-sm text-neutral-500" data-testid="app-status">
          Starting…
        </p>
      </div>
    </main>
  );
}
