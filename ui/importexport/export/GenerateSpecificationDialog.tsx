// Names, versions and saves an OpenAPI document of one collection.
import '../importModal.css';
import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';
import { CustomSelect, ModalFrame } from '../../shell/primitives';
import { IconClose } from '../../shell/icons';
import type { Collection } from '../../store/types';
import { OptionRow } from '../OptionRow';
import { exportOpenApiSpecToFile } from './openApiFile';
import { specFormatOptions, specVersionOptions, type SpecFormat, type SpecVersion } from './openApiGenerator';

export function GenerateSpecificationDialog({ collection, onClose }: { collection: Collection; onClose: () => void }) {
  const [name, setName] = useState(collection.name || 'My API');
  const [version, setVersion] = useState<SpecVersion>('3.0');
  const [format, setFormat] = useState<SpecFormat>('yaml');
  const [busy, setBusy] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setName(collection.name || 'My API');
  }, [collection.id, collection.name]);
  useEffect(() => nameField.current?.focus(), []);

  const generate = async () => {
    setBusy(true);
    const result = await exportOpenApiSpecToFile({ ...collection, name: name.trim() }, format, version);
    setBusy(false);
    if (result.success) {
      toast.success(`Specification saved to ${result.filePath}`, { duration: 3000 });
      onClose();
    } else if (!('canceled' in result)) {
      toast.error(`Generation failed: ${result.error || 'Unknown error'}`, { duration: 5000 });
    }
  };

  return (
    <ModalFrame onClose={onClose} ariaLabel="Generate Specification" className="tv-import tv-spec">
      <div className="tv-import-head">
        <div className="tv-import-title">Generate Specification from {collection.name || 'Untitled Collection'}</div>
        <button type="button" className="tv-icon-button" aria-label="Close" onClick={onClose}>
          <IconClose size={14} />
        </button>
      </div>
      <label className="tv-import-option">
        <span className="tv-import-option-title">Name this spec</span>
        <input
          ref={nameField}
          className="tv-input tv-import-option-control"
          name="spec-name"
          aria-label="Name this spec"
          placeholder="e.g. Payments API"
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
      </label>
      <OptionRow title="Type" hint="Select the specification type">
        <CustomSelect items={specVersionOptions} value={version} onChange={(id) => id && setVersion(id as SpecVersion)} />
      </OptionRow>
      <OptionRow title="Format" hint="Select file format of the generated specification">
        <CustomSelect items={specFormatOptions} value={format} onChange={(id) => id && setFormat(id as SpecFormat)} />
      </OptionRow>
      <div className="tv-dialog-actions tv-import-actions">
        <span className="tv-import-spacer" />
        <button type="button" className="tv-button" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="tv-button tv-button-primary"
          disabled={busy || name.trim() === ''}
          onClick={() => void generate()}
        >
          {busy ? 'Generating…' : 'Generate specification'}
        </button>
      </div>
    </ModalFrame>
  );
}
