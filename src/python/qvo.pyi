"""Engineering-geometry interchange: documents, conversions and their fidelity reports."""

__all__ = [
    "convert",
    "load_json",
    "validate",
    "diff",
    "content_hash",
    "save_document",
    "info",
    "__version__",
]

__version__: str

def convert(
    input: str,
    output: str,
    *,
    fidelity_report: str | None = None,
    format_from: str | None = None,
    format_to: str | None = None,
) -> str:
    """Convert a file into another format; returns the fidelity reports as a JSON array."""

def load_json(path: str) -> str:
    """Load a .qvo or .qvob document and return it as compact JSON."""

def validate(path: str, profile: str) -> str:
    """Check a document against a profile (mech, cfd, fea, strict); returns the findings as JSON."""

def diff(a: str, b: str) -> str:
    """Compare two documents; returns the difference report as JSON."""

def content_hash(path: str) -> str:
    """Return the content hash stored in a document file."""

def save_document(json: str, path: str) -> str:
    """Save document JSON as a .qvo or .qvob file; returns the content hash it holds."""

def info(path: str, *, format: str = "text") -> str:
    """Summarise a document as text, or return its indented JSON when format is "json"."""
